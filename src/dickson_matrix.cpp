#include "dickson_matrix.h"

#include <cstddef>
#include <stdexcept>

using Table = std::vector<std::vector<int>>;

void dickson_matrix(int n_stages, bool in_cap, Table& A_caps, Table& A_sw1, Table& A_sw2)
{
    if (n_stages < 2) {
        throw std::invalid_argument("dickson_matrix: n_stages must be at least 2");
    }
    // Sizes are computed in std::size_t so that no count can overflow.
    const std::size_t n = static_cast<std::size_t>(n_stages);

    // Capacitors are first laid out on n + 2 rows; node 0 is added on top later.
    Table caps(n + 2, std::vector<int>(n, 0));

    const std::size_t n_sw1 = n <= 2 ? 2 : (n - 3) / 2 + 4;
    const std::size_t n_sw2 = n_sw1 - n % 2;
    Table sw1(n + 3, std::vector<int>(n_sw1, 0));
    Table sw2(n + 3, std::vector<int>(n_sw2, 0));

    // Each capacitor spans two nodes up the ladder, except the last three
    // (both of them for n = 2), which close the ladder at its top end: they
    // take their -1 from the bottom row upwards, and the very last one is
    // grounded.
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        caps[i][i] = 1;
        if (n - (i + 1) > 2) {
            caps[i + 2][i] = -1;
        } else {
            if (i < n - 1) {
                caps[n + 1 - j][i] = -1;
            }
            ++j;
        }
    }
    caps.insert(caps.begin(), std::vector<int>(n, 0));

    // Phase-0 switches along the chain of nodes: switch i joins node 2i to
    // node 2i + 1.  The last column for odd n is written with the ladder end.
    for (std::size_t i = 0; i < n_sw2; ++i) {
        sw1[2 * i][i] = 1;
        if (i + 1 < n_sw2) {
            sw1[2 * i + 1][i] = -1;
        }
    }
    // Phase-1 switches are the same chain shifted one node down.
    for (std::size_t i = 1; i < sw2.size(); ++i) {
        for (std::size_t c = 0; c < n_sw2; ++c) {
            sw2[i][c] = sw1[i - 1][c];
        }
    }

    if (n > 2) {
        // The top of the ladder: the last two nodes alternate between being
        // joined to node n and being grounded.
        Table& special = n % 2 == 1 ? sw1 : sw2;
        const std::size_t row = special.size() - 3;
        const std::size_t col = special[0].size() - 2;
        for (std::size_t r = row; r < special.size(); ++r) {
            for (std::size_t c = col; c < special[r].size(); ++c) {
                special[r][c] = 0;
            }
        }
        special[row][col + 1] = 1;
        special[row + 1][col] = 1;
        special[row + 2][col + 1] = -1;
    } else {
        // Two stages have no node n + 2: drop the spare rows and ground the
        // last phase-0 switch's far end on node 3 instead.
        sw1.pop_back();
        sw2.pop_back();
        sw1.back().back() = -1;
        caps.erase(caps.end() - 2);
    }

    if (in_cap) {
        for (auto& row : caps) {
            row.insert(row.begin(), 0);
        }
        caps[0][0] = 1;
    }

    A_caps = std::move(caps);
    A_sw1 = std::move(sw1);
    A_sw2 = std::move(sw2);
}
