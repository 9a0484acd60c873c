// Fuzzes phase_conv and the PlyxPhase record.

#include "fuzz_support.h"
#include "phase_conv.h"
#include "plyx_phase.h"

#include <cstdint>
#include <vector>

namespace {

using namespace fuzz;

// Switch columns: mostly proper switches (1 at one node, -1 at another or
// ground), sometimes arbitrary entries.
DenseMatrix switches(Input& in, unsigned rows, unsigned cols)
{
    // One time in six the columns are arbitrary entries, and a quarter of those allow nulls.
    if (in.below(6) == 0) {
        return in.matrix_of(rows, cols, in.below(4) == 0);
    }
    // The matrix is zero-filled first. Each column then gets a 1 at row a, and a -1 at row b
    // unless b is ground (b == rows) or equals a. A flip swaps the two signs.
    DenseMatrix m(rows, cols);
    for (unsigned i = 0; i < rows; ++i) {
        for (unsigned j = 0; j < cols; ++j) {
            m.set(i, j, integer(0));
        }
    }
    // With zero rows, every column is left empty and no random rows are drawn.
    for (unsigned j = 0; j < cols && rows > 0; ++j) {
        const unsigned a = in.below(rows);
        const unsigned b = in.below(rows + 1);
        const bool flip = in.flag();
        m.set(a, j, integer(flip ? -1 : 1));
        if (b < rows && b != a) {
            m.set(b, j, integer(flip ? 1 : -1));
        }
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const unsigned rows = in.below(9);
    // Usually returns the shared row count. One time in ten it draws another count, so mismatched
    // matrices reach the code under test.
    const auto other_rows = [&] { return in.below(10) == 0 ? in.below(9) : rows; };
    // Half the inputs test phase_conv alone. The rest build a whole PlyxPhase.
    if (in.flag()) {
        const DenseMatrix elem = in.matrix_of(rows, in.below(13), in.below(8) == 0);
        const DenseMatrix sw = switches(in, other_rows(), in.below(6));
        DenseMatrix out;
        if (call({"phase_conv: "}, [&] { out = phase_conv(elem, sw); })) {
            require(elem.nrows() == sw.nrows(), "phase_conv joins equal row counts only");
            // Each switch column contracts one row away. For example, 5 rows and 2 switches leave
            // 3 rows.
            require(out.nrows() + sw.ncols() == elem.nrows(), "phase_conv removes one row per switch");
            require(out.ncols() == elem.ncols(), "phase_conv keeps the columns");
            // Unset entries in the result are allowed only when the element matrix had unset
            // entries.
            require(all_set(out) || !all_set(elem), "phase_conv sets every entry");
        }
        return 0;
    }
    const DenseMatrix on = switches(in, other_rows(), in.below(5));
    const DenseMatrix caps = in.matrix_of(other_rows(), in.below(6), in.below(10) == 0);
    const DenseMatrix off = switches(in, other_rows(), in.below(5));
    const DenseMatrix loads = in.matrix_of(other_rows(), in.below(8), in.below(10) == 0);
    const std::uint32_t caps_count = in.below(8);
    std::vector<std::uint32_t> indexes;
    for (unsigned k = in.below(5); k > 0; --k) {
        indexes.push_back(in.below(12));
    }
    // The supply usually has one column. One time in ten it has 0 to 2 columns.
    const DenseMatrix supply = in.matrix_of(other_rows(), in.below(10) == 0 ? in.below(3) : 1u, false);
    const char* const prefixes[] = {"Plyx_Phase: ", "phase_conv: "};
    // The constructor runs outside call. An invalid_argument with a listed prefix counts as a
    // refusal, and any other exception fails.
    try {
        PlyxPhase phase(on, caps, off, loads, caps_count, indexes, supply);
        require(phase.n_caps == caps_count, "n_caps");
        require(phase.n_loads == loads.ncols() && phase.n_on_sw == on.ncols() &&
                    phase.n_off_sw == off.ncols(),
                "branch counts");
        require(phase.sw_idxs == indexes, "closed-switch numbers");
        // The closed switches are contracted away, so the contracted incidence has the supply's
        // row count less one per closed switch.
        require(phase.inc_on_conv.nrows() + on.ncols() == supply.nrows(), "one row per closed switch");
        // In the contracted form, the closed-switch columns disappear and the open switches stay.
        // The uncontracted form keeps the closed switches and leaves out the open ones.
        require(phase.inc_on_conv.ncols() == 1 + caps.ncols() + loads.ncols() + off.ncols(),
                "contracted columns");
        require(phase.inc_on_conv_sw.ncols() == 1 + caps.ncols() + on.ncols() + loads.ncols(),
                "uncontracted columns");
        DenseMatrix graph;
        if (call({"PlyxPhase::get_on_no_sw: ", "Plyx_Phase: "}, [&] { graph = phase.get_on_no_sw(); })) {
            require(graph.ncols() == 1 + caps.ncols() + loads.ncols(), "phase graph columns");
            require(graph.nrows() == phase.inc_on_conv.nrows(), "phase graph rows");
        }
        // Changing the copy's a-vector must leave the original's 0-row a-vector unchanged. This
        // shows the copy does not share that storage.
        PlyxPhase copy = phase;
        copy.set_a_vector(DenseMatrix(2, 3));
        require(phase.get_a_vector().nrows() == 0, "copies are independent");
        require(copy.get_a_vector().nrows() == 2, "set_a_vector replaces");
    } catch (const std::invalid_argument& e) {
        bool listed = false;
        for (const char* p : prefixes) {
            listed = listed || starts_with(e.what(), p);
        }
        require(listed, std::string("unexpected invalid_argument: ") + e.what());
    } catch (const std::exception& e) {
        fail(std::string("unexpected exception: ") + e.what());
    }
    return 0;
}
