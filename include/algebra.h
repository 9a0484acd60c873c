#ifndef ALGEBRA_H
#define ALGEBRA_H

// Symbolic algebra for the converter analysis.
//
// Everything the rest of the code needs of a computer-algebra system goes
// through this header: expression handles, numbers, symbols, arithmetic,
// structural equality, substitution, normalisation and dense matrices with
// their determinant and linear solves.  The engine beneath (GiNaC on CLN, and
// FLINT for exact rational matrix work) is hidden in src/algebra/.
//
// Semantics that callers may rely on:
//  * Numbers have kinds: exact (integers, rationals, exact complex numbers)
//    and floating (IEEE doubles, real or complex).  `eq` never equates numbers
//    of different kinds: 0.0 is not 0, 0.25 is not 1/4, 1.0 is not 1.
//  * Arithmetic between two numbers follows the usual floating rule: exact
//    with exact stays exact, anything with a floating operand is computed in
//    double precision and stays floating, zeros included (0.5 + -0.5 is 0.0,
//    0 * 0.5 is 0.0).
//  * Inside an expression a floating coefficient that leaves the double
//    range becomes +inf or -inf, and one that falls below it 0.0 (its term
//    drops out of a sum), as between two numbers: (D * 1e300) * 1e300 is
//    inf * D.  A coefficient that stays inside the range keeps its value,
//    up to DBL_MAX.  A step near either end of the range is computed in
//    wider precision and rounded once, so its last digit may differ from
//    step-by-step double rounding.
//  * The engine moves the content of a sum that is a factor of a product,
//    or the base of a power (the gcd of its exact coefficients over the lcm
//    of their denominators), out of the sum and into the product's number.
//    Where that would carry a floating number beyond the double range
//    though the value stays in it, the sum's exact coefficients become
//    floating numbers instead, so that it keeps its value: 1 / (4e306 D +
//    1/81) is (0.012345679012345678 + 4e306 D)^-1, and 1.7e308 D / (D -
//    64/5) keeps D - 12.8 as its factor.
//  * NaN and the two infinities are floating numbers like any other: they
//    can be made, tested and carried, and NaN is equal (`eq`) to nothing.
//    Wherever they meet other numbers they fold by IEEE arithmetic, in
//    results, in substitution and in rounding: a part of an expression that
//    holds no symbol is always a number (D / inf is 0.0; D * E * inf at
//    D = 0 is NaN * E).  Among symbols they stay as they are, and the
//    engine's algebra treats them as constants ((D + inf) / (D + inf) is 1).
//  * Symbols are one per name: `symbol("D")` always gives the same symbol.
//  * A `DenseMatrix` made with a size holds unset (null) entries until each is
//    set; `get` of an unset entry gives a null `Expr`, and any operation on a
//    null `Expr` raises std::logic_error.
//  * Term order in printed output may change from run to run; compare with
//    `eq`, or expand a difference and test it against 0, never by text.
//  * Running out of memory raises std::bad_alloc, whether operator new or the
//    engine's number arithmetic ran out, and leaves every object as sound as
//    before the call.  The exception is memory taken inside GMP or FLINT (big
//    integers, exact rational matrix elimination): those libraries end the
//    process when an allocation fails.
//
// Nothing here is thread-safe: use one thread per process.

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace algebra {

// A shared, immutable expression node, or null.
class Expr {
public:
    Expr() noexcept;  // null
    Expr(const Expr& other) noexcept;
    Expr(Expr&& other) noexcept;
    Expr& operator=(const Expr& other) noexcept;
    Expr& operator=(Expr&& other) noexcept;
    ~Expr();

    bool is_null() const noexcept { return !set_; }

    // Internal access for the implementation; not part of the interface.
    struct Access;

private:
    friend struct Access;
    alignas(void*) unsigned char raw_[sizeof(void*)];
    bool set_ = false;
};

// Writes the expression in the engine's notation ("null" for a null handle).
std::ostream& operator<<(std::ostream& os, const Expr& e);

// A handle to a named symbol, or null.  Only `symbol` makes non-null ones.
class Symbol {
public:
    Symbol() noexcept = default;  // null
    bool is_null() const noexcept { return e_.is_null(); }
    const Expr& expr() const noexcept { return e_; }
    operator const Expr&() const noexcept { return e_; }  // a symbol is an expression
    std::string name() const;  // raises std::logic_error on null

private:
    friend Symbol symbol(const std::string& name);
    explicit Symbol(Expr e) noexcept : e_(std::move(e)) {}
    Expr e_;
};

// The symbol list of a duty: named symbols in the caller's order.
using SymbolList = std::vector<Symbol>;

// The set of free symbols of an expression.
class SymbolSet {
public:
    std::size_t size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }
    bool contains(const Symbol& s) const;  // false for a null symbol
    const std::vector<Symbol>& members() const noexcept { return members_; }

private:
    friend SymbolSet free_symbols(const Expr& e);
    std::vector<Symbol> members_;
};

// A substitution: each symbol mapped to the expression that replaces it.
using SubsMap = std::vector<std::pair<Symbol, Expr>>;

// ---- Numbers and symbols -------------------------------------------------

Expr integer_from_signed(long long v);
Expr integer_from_unsigned(unsigned long long v);

// An exact integer; a truth value gives 1 or 0.
template <typename T>
    requires std::is_integral_v<T>
Expr integer(T v)
{
    if constexpr (std::is_same_v<T, bool>) {
        return integer_from_signed(v ? 1 : 0);
    } else if constexpr (std::is_signed_v<T>) {
        return integer_from_signed(static_cast<long long>(v));
    } else {
        return integer_from_unsigned(static_cast<unsigned long long>(v));
    }
}

// The exact rational num/den in lowest terms; a zero den raises
// std::invalid_argument.
Expr rational(long long num, long long den);

// A floating number holding this double, NaN and the infinities included.
// The engine holds neither subnormal doubles nor a negative zero: both
// become 0.0 (so 1.0 / -0.0 is inf), and every other double is held exactly.
Expr real_double(double v);

// A floating complex number re + im*i.  With im == 0 it is still complex.
Expr complex_double(double re, double im);

// The exact complex number re + im*i (the imaginary unit is (0, 1)).
Expr exact_complex(long long re, long long im);

// The symbol of this name; the same symbol every time for the same name.
// An empty name raises std::invalid_argument.
Symbol symbol(const std::string& name);

// ---- Arithmetic -------------------------------------------------------------

Expr add(const Expr& a, const Expr& b);
Expr sub(const Expr& a, const Expr& b);
Expr mul(const Expr& a, const Expr& b);
Expr neg(const Expr& a);
// Division by a numeric zero raises std::domain_error ("algebra: division by
// zero"); for floating operands IEEE division is used instead.
Expr div(const Expr& a, const Expr& b);
// a raised to an integer power; a^0 is 1 (the exact 1 for an exact a, 0
// included, 1.0 for a floating one); a negative power of a numeric zero
// raises as div.  A negative floating base takes its sign from the parity of the exact
// exponent, however large (-1.0 to the power 2^53 + 1 is -1.0).
Expr pow(const Expr& a, long long n);

// Structural equality: same shape, same symbols, numbers of the same kind
// and value.  Nothing is expanded or simplified first.  A null handle is
// equal to nothing, not even another null handle.
bool eq(const Expr& a, const Expr& b);

SymbolSet free_symbols(const Expr& e);

// Replaces every mapped symbol, then folds the numbers that result with the
// arithmetic rules above (1 - D at D = 1 is the exact 0).
Expr subs(const Expr& e, const SubsMap& map);

// Deep expansion of products and integer powers.
Expr expand(const Expr& e);
// Rational normalisation (common denominator, cancelled); numbers unchanged.
// Floating numbers are normalised as the exact fractions they hold and the
// result rounded back.  Where a rounded coefficient, or a power or product
// of the form's factors, would come near either end of the double range
// (beyond 2^1000 or 2^-1000), each factor is first divided by a power of two that
// brings its largest coefficient into [1, 2) (or, for a factor whose
// coefficients span too much for that, its smallest to 2^-1000), and the
// number in front takes every scale exactly and is rounded once.  So the
// value survives wherever it is a finite double, also once the form is
// expanded ((E - 8.7e-75)^4 at E = 2 is 16.0; D / (D + 1e-300) at D = 1 is
// 1.0).  A form that fits is rounded as it stands.
Expr simplify(const Expr& e);

// ---- Tests on numbers -----------------------------------------------------

bool is_number(const Expr& e);         // any number, exact or floating
bool is_exact_number(const Expr& e);   // an exact integer, rational or complex
bool is_real_double(const Expr& e);    // a real floating number, NaN and inf included
bool is_exact_complex(const Expr& e);  // an exact number with a nonzero imaginary part
bool is_exact_zero(const Expr& e);     // the exact integer 0
bool is_finite(const Expr& e);         // holds no NaN or infinity anywhere
// The value of a real number (floating or exact); anything else raises
// std::invalid_argument.
double as_double(const Expr& e);

// ---- Expressions given as values -----------------------------------------------

// An expression held by value; a default one holds the exact integer 0.
class Expression {
public:
    Expression();
    Expression(double v);  // the floating number v
    Expression(const Expr& e);  // e itself (not null: raises std::logic_error)
    const Expr& get_basic() const noexcept { return e_; }

private:
    Expr e_;
};

std::ostream& operator<<(std::ostream& os, const Expression& e);

// ---- Dense matrices -------------------------------------------------------

class DenseMatrix {
public:
    DenseMatrix() = default;  // no entries, 0 x 0
    // rows x cols unset entries.
    DenseMatrix(unsigned rows, unsigned cols);
    // Rows of entries, each row as long as the first (else std::invalid_argument).
    DenseMatrix(std::initializer_list<std::initializer_list<Expr>> rows);

    unsigned nrows() const noexcept { return rows_; }
    unsigned ncols() const noexcept { return cols_; }

    // The shared handle at (i, j), null if unset; out of range raises
    // std::out_of_range.
    const Expr& get(unsigned i, unsigned j) const;
    void set(unsigned i, unsigned j, const Expr& e);

private:
    unsigned rows_ = 0;
    unsigned cols_ = 0;
    std::vector<Expr> data_;
};

// Row by row, "[a, b; c, d]".
std::ostream& operator<<(std::ostream& os, const DenseMatrix& m);

// The determinant of a square matrix, exact where its entries are.  A
// non-square matrix raises std::invalid_argument; an unset entry
// std::logic_error.
Expr det_berkowitz(const DenseMatrix& a);

// The three solves below give the same values wherever more than one of them
// succeeds, up to rounding where floating numbers take part; they differ in
// where they round and so in the last digits and in the number kinds of
// their results.  Each fills x with a matrix of the shape of b, and raises
// std::invalid_argument for a non-square A or a b with another row count.
// A singular A is reported as each one says, also when b has no columns.

// Solves A x = b for every column of b by LU decomposition of A without row
// exchanges (unit lower factor), then forward and back substitution.  Every
// step is one operation of the arithmetic above, so a floating number rounds
// at every step it takes part in, and each entry of x has the kind that its
// own steps give it: an entry that no floating number reaches stays exact
// (for the identity and b = [0.5, 0], x is [0.5, 0] with the exact 0).
// Symbolic entries come out unnormalised.  A zero pivot (0.0 included)
// raises std::runtime_error "LU_solve: zero pivot".
void LU_solve(const DenseMatrix& A, const DenseMatrix& b, DenseMatrix& x);

// Where A is exact and real and every entry of b is a polynomial with real
// number coefficients, solves exactly, taking each floating coefficient of b
// as the binary fraction it holds, and rounds once: a column of b that held a
// floating number gives floating entries throughout, each the nearest double
// of the exact result and zeros as 0.0 (for the identity and b = [0.5, 0], x
// is [0.5, 0.0]); the other columns stay exact.  Otherwise it runs the
// elimination of LU_solve, with its rounding and kinds, exchanging rows where
// (and only where) a pivot is zero.  A singular A raises std::runtime_error
// "pivoted_LU_solve: singular matrix".
void pivoted_LU_solve(const DenseMatrix& A, const DenseMatrix& b, DenseMatrix& x);

// Where A is exact and real and b polynomial, solves as pivoted_LU_solve does,
// whatever `pivot` says.  Otherwise, with `pivot` set, it takes every floating
// number of A and b as the binary fraction it holds, eliminates exactly with
// row exchanges, bringing each entry into rational normal form, and then rounds
// once: every number in a column of b that held a floating number, or in every
// column when A held one, becomes the nearest double (for A = [1.0, 0; 0, 1]
// and b = [1, -1], x is [1.0, -1.0]).  Without `pivot` it runs the
// elimination of LU_solve.  A singular A raises std::runtime_error
// "fraction_free_gauss_jordan_solve: singular matrix", and a zero pivot
// without `pivot` "fraction_free_gauss_jordan_solve: zero pivot".
void fraction_free_gauss_jordan_solve(const DenseMatrix& A, const DenseMatrix& b,
                                      DenseMatrix& x, bool pivot = true);

}  // namespace algebra

#endif  // ALGEBRA_H
