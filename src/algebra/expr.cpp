// The expression handle: copying and releasing the engine expression inside
// an Expr, printing, the symbols (one per name) and the Expression value.

#include "internal.h"
#include "number_memory.h"

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace algebra {

using namespace detail;

namespace {

// One GiNaC symbol per name: GiNaC symbols compare by identity, so a second
// symbol named "D" would never match the first.
std::map<std::string, GiNaC::symbol>& symbol_table()
{
    static std::map<std::string, GiNaC::symbol> table;
    return table;
}

void print_ex(std::ostream& os, const ex& e) { os << e; }

// Every program that makes an expression links this file, so CLN's allocator
// is put in place here.  A constructor of the first priority a program may use
// runs before every dynamic initialiser without one, a linking program's own
// included, so numbers made there are allocated as in main; an allocator that
// the program installs itself afterwards stays in force.  (Memory that CLN
// took before, during GiNaC's own start-up, came from std::malloc too and is
// freed alike.)
[[gnu::constructor(101)]] void put_number_allocator_in_place() { install_number_allocator(); }

}  // namespace

// ---------------------------------------------------------------------------
// Expr

Expr::Expr() noexcept {}

Expr::Expr(const Expr& other) noexcept { Access::copy_into(*this, other); }

Expr::Expr(Expr&& other) noexcept
{
    Access::copy_into(*this, other);
    Access::destroy(other);
}

Expr& Expr::operator=(const Expr& other) noexcept
{
    if (this != &other) {
        Expr tmp(other);
        Access::destroy(*this);
        Access::copy_into(*this, tmp);
    }
    return *this;
}

Expr& Expr::operator=(Expr&& other) noexcept
{
    if (this != &other) {
        Access::destroy(*this);
        Access::copy_into(*this, other);
        Access::destroy(other);
    }
    return *this;
}

Expr::~Expr() { Access::destroy(*this); }

std::ostream& operator<<(std::ostream& os, const Expr& e)
{
    if (e.is_null()) {
        return os << "null";
    }
    print_ex(os, X(e));
    return os;
}

// ---------------------------------------------------------------------------
// Symbols

std::string Symbol::name() const
{
    return ex_to<GiNaC::symbol>(X(e_)).get_name();
}

bool SymbolSet::contains(const Symbol& s) const
{
    if (s.is_null()) {
        return false;
    }
    for (const Symbol& m : members_) {
        if (X(m.expr()).is_equal(X(s.expr()))) {
            return true;
        }
    }
    return false;
}

Symbol symbol(const std::string& name)
{
    if (name.empty()) {
        throw std::invalid_argument("symbol: empty name");
    }
    auto& table = symbol_table();
    auto it = table.find(name);
    if (it == table.end()) {
        it = table.emplace(name, GiNaC::symbol(name)).first;
    }
    return Symbol(E(it->second));
}

SymbolSet free_symbols(const Expr& e)
{
    SymbolSet out;
    const ex& x = X(e);
    for (auto it = x.preorder_begin(); it != x.preorder_end(); ++it) {
        if (is<GiNaC::symbol>(*it)) {
            Symbol s = symbol(ex_to<GiNaC::symbol>(*it).get_name());
            if (!out.contains(s)) {
                out.members_.push_back(s);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Expression

Expression::Expression() : e_(integer(0)) {}
Expression::Expression(double v) : e_(real_double(v)) {}
Expression::Expression(const Expr& e) : e_(e)
{
    if (e.is_null()) {
        throw std::logic_error("Expression: unset expression");
    }
}

std::ostream& operator<<(std::ostream& os, const Expression& e) { return os << e.get_basic(); }

}  // namespace algebra
