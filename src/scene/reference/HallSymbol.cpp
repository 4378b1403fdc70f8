#include "scene/reference/HallSymbol.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// Operators are built in exact rational arithmetic: changes of basis such as
// (x+y-16/3*z, ...) would otherwise leave rounding noise in rotations that must be
// integral and in translations that are compared for equality.
namespace {

// A fraction in lowest terms with a positive denominator, zero being 0/1. operator== and isInteger
// compare the fields directly and depend on this form, so code that sets n or d by hand must call
// normalise() afterwards.
struct Rational {
    std::int64_t n = 0;
    std::int64_t d = 1;

    Rational() = default;
    // Most values are integers (every rotation element): they skip the division.
    Rational(std::int64_t num, std::int64_t den = 1) : n(num), d(den) {
        if (d != 1) normalise();
    }

    // Moves the sign to the numerator, then divides both parts by their greatest common divisor,
    // found by Euclid's algorithm. 6/-4 becomes -6/4, the divisor runs 6, 4, 2, and the result is
    // -3/2.
    void normalise() {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        if (n == 0 && d != 0) {
            d = 1;
            return;
        }
        std::int64_t g = n < 0 ? -n : n, h = d;
        while (h != 0) {
            const std::int64_t r = g % h;
            g = h;
            h = r;
        }
        if (g > 1) {
            n /= g;
            d /= g;
        }
    }
    double value() const { return static_cast<double>(n) / static_cast<double>(d); }
    bool isInteger() const { return d == 1; }
};

Rational operator+(Rational a, Rational b) { return {a.n * b.d + b.n * a.d, a.d * b.d}; }
Rational operator-(Rational a, Rational b) { return {a.n * b.d - b.n * a.d, a.d * b.d}; }
Rational operator-(Rational a) { return {-a.n, a.d}; }
Rational operator*(Rational a, Rational b) { return {a.n * b.n, a.d * b.d}; }
// A negative divisor puts its sign into the denominator, and the constructor moves it back up. The
// divisor must not be zero; inverse() tests its determinant before dividing.
Rational operator/(Rational a, Rational b) { return {a.n * b.d, a.d * b.n}; }
bool operator==(Rational a, Rational b) { return a.n == b.n && a.d == b.d; }

// The representative in [0, 1).
Rational wrapped(Rational a) {
    if (a.d == 1) return {};
    // The remainder in C++ takes the sign of the dividend, hence the correction below: -1/4 leaves
    // -1, which becomes 3/4, while 7/3 leaves 1 and becomes 1/3.
    std::int64_t r = a.n % a.d;
    if (r < 0) r += a.d;
    return {r, a.d};
}

using Matrix = std::array<Rational, 9>;  // row by row
using Vector = std::array<Rational, 3>;

// Maps fractional coordinates x to r·x + t.
struct Operator {
    Matrix r;
    Vector t;
};

Matrix identityMatrix() {
    Matrix m;
    for (int i = 0; i < 3; ++i) m[4 * i] = Rational(1);
    return m;
}

Matrix fromInts(std::initializer_list<int> v) {
    Matrix m;
    int i = 0;
    for (int x : v) m[i++] = Rational(x);
    return m;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Rational s;
            for (int k = 0; k < 3; ++k) s = s + a[3 * i + k] * b[3 * k + j];
            m[3 * i + j] = s;
        }
    return m;
}

Vector multiply(const Matrix& a, const Vector& v) {
    Vector r;
    for (int i = 0; i < 3; ++i) r[i] = a[3 * i] * v[0] + a[3 * i + 1] * v[1] + a[3 * i + 2] * v[2];
    return r;
}

Vector add(const Vector& a, const Vector& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vector subtract(const Vector& a, const Vector& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vector wrapped(const Vector& v) { return {wrapped(v[0]), wrapped(v[1]), wrapped(v[2])}; }

bool isIntegral(const Vector& v) { return v[0].isInteger() && v[1].isInteger() && v[2].isInteger(); }

// Divides the adjugate by the determinant. The arithmetic is exact, so a singular matrix is
// recognised by comparing with zero, without a tolerance.
std::optional<Matrix> inverse(const Matrix& m) {
    const Rational det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                         m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det.n == 0) return std::nullopt;
    Matrix r;
    r[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    r[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    r[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    r[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    r[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    r[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    r[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    r[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    r[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return r;
}

// a∘b: first b, then a.
Operator compose(const Operator& a, const Operator& b) {
    return {multiply(a.r, b.r), add(multiply(a.r, b.t), a.t)};
}

bool equalModulo(const Operator& a, const Operator& b, const std::vector<Vector>& lattice) {
    if (a.r != b.r) return false;
    const Vector d = subtract(a.t, b.t);
    for (const Vector& l : lattice)
        if (isIntegral(subtract(d, l))) return true;
    return false;
}

bool containsModulo(const std::vector<Operator>& list, const Operator& op, const std::vector<Vector>& lattice) {
    for (const Operator& o : list)
        if (equalModulo(o, op, lattice)) return true;
    return false;
}

// The zero vector comes first, and the loops that add centred copies skip it by starting at index
// 1. An unknown letter gives an empty list, which readBaseSymbol takes as a parse failure. R uses
// the obverse setting on hexagonal axes.
std::vector<Vector> latticeTranslations(char symbol) {
    const Rational h(1, 2), z(0), t1(1, 3), t2(2, 3);
    std::vector<Vector> l{Vector{z, z, z}};
    switch (symbol) {
        case 'P': break;
        case 'A': l.push_back({z, h, h}); break;
        case 'B': l.push_back({h, z, h}); break;
        case 'C': l.push_back({h, h, z}); break;
        case 'I': l.push_back({h, h, h}); break;
        case 'F':
            l.push_back({z, h, h});
            l.push_back({h, z, h});
            l.push_back({h, h, z});
            break;
        case 'R':
            l.push_back({t2, t1, t1});
            l.push_back({t1, t2, t2});
            break;
        default: l.clear(); break;
    }
    return l;
}

// Rotation of order n about an axis; ' and " are the face diagonals perpendicular to
// the reference axis, * the body diagonal.
std::optional<Matrix> rotationMatrix(int n, char axis, char reference) {
    if (n == 1) return identityMatrix();
    switch (axis) {
        case 'z':
            if (n == 2) return fromInts({-1, 0, 0, 0, -1, 0, 0, 0, 1});
            if (n == 3) return fromInts({0, -1, 0, 1, -1, 0, 0, 0, 1});
            if (n == 4) return fromInts({0, -1, 0, 1, 0, 0, 0, 0, 1});
            if (n == 6) return fromInts({1, -1, 0, 1, 0, 0, 0, 0, 1});
            break;
        case 'x':
            if (n == 2) return fromInts({1, 0, 0, 0, -1, 0, 0, 0, -1});
            if (n == 3) return fromInts({1, 0, 0, 0, 0, -1, 0, 1, -1});
            if (n == 4) return fromInts({1, 0, 0, 0, 0, -1, 0, 1, 0});
            if (n == 6) return fromInts({1, 0, 0, 0, 1, -1, 0, 1, 0});
            break;
        case 'y':
            if (n == 2) return fromInts({-1, 0, 0, 0, 1, 0, 0, 0, -1});
            if (n == 3) return fromInts({-1, 0, 1, 0, 1, 0, -1, 0, 0});
            if (n == 4) return fromInts({0, 0, 1, 0, 1, 0, -1, 0, 0});
            if (n == 6) return fromInts({0, 0, 1, 0, 1, 0, -1, 0, 1});
            break;
        case '\'':
        case '"':
            // Diagonal axes exist for twofold rotations alone, and this is the one case where the
            // reference axis matters. About z, ' maps (x,y,z) to (-y,-x,-z), which keeps the
            // direction a-b, and " maps it to (y,x,-z), which keeps a+b.
            if (n != 2) break;
            if (reference == 'x')
                return axis == '\'' ? fromInts({-1, 0, 0, 0, 0, -1, 0, -1, 0}) : fromInts({-1, 0, 0, 0, 0, 1, 0, 1, 0});
            if (reference == 'y')
                return axis == '\'' ? fromInts({0, 0, -1, 0, -1, 0, -1, 0, 0}) : fromInts({0, 0, 1, 0, -1, 0, 1, 0, 0});
            return axis == '\'' ? fromInts({0, -1, 0, -1, 0, 0, 0, 0, -1}) : fromInts({0, 1, 0, 1, 0, 0, 0, 0, -1});
        case '*':
            if (n == 3) return fromInts({0, 0, 1, 1, 0, 0, 0, 1, 0});
            break;
        default: break;
    }
    return std::nullopt;
}

// Also serves readMatrixSymbol as the test for a valid letter, which is why readBaseSymbol can
// dereference the result unchecked.
std::optional<Vector> translationSymbol(char c) {
    const Rational h(1, 2), q(1, 4), z(0);
    switch (c) {
        case 'a': return Vector{h, z, z};
        case 'b': return Vector{z, h, z};
        case 'c': return Vector{z, z, h};
        case 'n': return Vector{h, h, h};
        case 'u': return Vector{q, z, z};
        case 'v': return Vector{z, q, z};
        case 'w': return Vector{z, z, q};
        case 'd': return Vector{q, q, q};
        default: return std::nullopt;
    }
}

// One word of the symbol after the lattice letter. An axis of 0 means that none was written,
// leaving the choice to readBaseSymbol; a screw of 0 means a plain rotation.
struct MatrixSymbol {
    bool improper = false;
    int n = 0;
    int screw = 0;
    char axis = 0;
    std::string translations;
};

std::optional<MatrixSymbol> readMatrixSymbol(std::string_view s) {
    MatrixSymbol m;
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        m.improper = true;
        ++i;
    }
    if (i >= s.size()) return std::nullopt;
    switch (s[i]) {
        case '1': m.n = 1; break;
        case '2': m.n = 2; break;
        case '3': m.n = 3; break;
        case '4': m.n = 4; break;
        case '6': m.n = 6; break;
        default: return std::nullopt;
    }
    ++i;
    // A digit directly after the order is the screw component and must be smaller than the order:
    // "62" is a sixfold axis with screw 2, while "22" is rejected.
    if (i < s.size() && s[i] >= '1' && s[i] <= '5') {
        m.screw = s[i] - '0';
        if (m.screw >= m.n) return std::nullopt;
        ++i;
    }
    if (i < s.size() && std::string_view("xyz'\"*").find(s[i]) != std::string_view::npos) m.axis = s[i++];
    // The remaining characters must all be translation letters, so an axis written after one of
    // them, as in "2ax", makes the word invalid.
    for (; i < s.size(); ++i) {
        if (!translationSymbol(s[i])) return std::nullopt;
        m.translations.push_back(s[i]);
    }
    return m;
}

std::vector<std::string_view> splitWords(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// Both lists start with their neutral element, the identity operator and the zero vector. The
// operators are taken modulo the lattice, so centred copies do not appear among them.
struct BaseSetting {
    std::vector<Operator> reduced;
    std::vector<Vector> lattice;
};

// The Hall symbol proper, without a parenthesised suffix.
std::optional<BaseSetting> readBaseSymbol(std::string_view symbol) {
    const std::vector<std::string_view> words = splitWords(symbol);
    // The lattice word and one to four matrix words.
    if (words.size() < 2 || words.size() > 5) return std::nullopt;

    std::string_view latticeWord = words[0];
    const bool centrosymmetric = !latticeWord.empty() && latticeWord[0] == '-';
    if (centrosymmetric) latticeWord.remove_prefix(1);
    if (latticeWord.size() != 1) return std::nullopt;
    BaseSetting base;
    base.lattice = latticeTranslations(latticeWord[0]);
    if (base.lattice.empty()) return std::nullopt;

    std::vector<Operator> generators;
    std::optional<Operator> inversion;
    if (centrosymmetric) inversion = Operator{fromInts({-1, 0, 0, 0, -1, 0, 0, 0, -1}), {}};

    int previousN = 0;
    char previousAxis = 0;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const std::optional<MatrixSymbol> m = readMatrixSymbol(words[k]);
        if (!m) return std::nullopt;
        char axis = m->axis;
        // An omitted axis follows from the position of the word. In "P 4 2 3" the 4 lies along z,
        // the 2 along x because it follows a 4, and the 3 along the body diagonal. After a 3 or 6
        // the second word's 2 takes the diagonal ' instead. Other combinations must name their
        // axis.
        if (axis == 0 && m->n != 1) {
            if (k == 1) axis = 'z';
            else if (k == 2 && m->n == 2) axis = (previousN == 2 || previousN == 4) ? 'x' : '\'';
            else if (k == 3 && m->n == 3) axis = '*';
            else return std::nullopt;
        }
        const char reference = (previousAxis == 'x' || previousAxis == 'y') ? previousAxis : 'z';
        std::optional<Matrix> r = rotationMatrix(m->n, axis, reference);
        if (!r) return std::nullopt;
        // An improper operation is the rotation times the inversion, so its matrix is negated; the
        // translation is added afterwards and keeps its sign.
        if (m->improper)
            for (Rational& x : *r) x = -x;

        Vector t;
        // Letters add up: "bd" gives (0,1/2,0) + (1/4,1/4,1/4) = (1/4,3/4,1/4).
        for (char c : m->translations) t = add(t, *translationSymbol(c));
        // A screw moves by screw/n of the cell along its axis, so "62" adds 2/6 = 1/3 in z.
        // Diagonal axes have no single component to add this to and are refused.
        if (m->screw != 0) {
            const Rational s(m->screw, m->n);
            if (axis == 'x') t[0] = t[0] + s;
            else if (axis == 'y') t[1] = t[1] + s;
            else if (axis == 'z') t[2] = t[2] + s;
            else return std::nullopt;
        }
        const Operator op{*r, wrapped(t)};
        // A "-1" word is held back like the leading minus sign and replaces it when both are
        // present. The inversion is applied once at the end and does not take part in the
        // multiplication below.
        if (m->improper && m->n == 1) inversion = op;
        else generators.push_back(op);
        previousN = m->n;
        // A onefold word has no axis, so the reference for a later ' or " stays with the word
        // before it.
        if (m->n != 1) previousAxis = axis;
    }

    std::vector<Operator>& list = base.reduced;
    list.reserve(96);  // at most 48 and their products with the inversion
    list.push_back(Operator{identityMatrix(), {}});
    for (const Operator& g : generators) {
        if (containsModulo(list, g, base.lattice)) continue;
        list.push_back(g);
        // The list grows while it is walked, so new products are multiplied in their turn until
        // nothing new appears. For "P 4" the generator yields its square at i = 1 and its cube at
        // i = 2, and i = 3 adds nothing: four operators. Access is by index because push_back may
        // invalidate iterators.
        for (std::size_t i = 1; i < list.size(); ++i) {
            for (std::size_t j = 0; j <= i; ++j) {
                Operator p = compose(list[j], list[i]);
                p.t = wrapped(p.t);
                if (!containsModulo(list, p, base.lattice)) list.push_back(p);
                // No crystallographic point group has more than 48 operations. The limit also ends
                // the loop for generators whose translations would keep producing new operators.
                if (list.size() > 48) return std::nullopt;
            }
        }
    }
    // The second half repeats the first in the same order, each operator followed by the
    // inversion, so entry n + s is the partner of entry s.
    if (inversion) {
        const std::size_t n = list.size();
        for (std::size_t s = 0; s < n; ++s) {
            Operator p = compose(*inversion, list[s]);
            p.t = wrapped(p.t);
            list.push_back(p);
        }
    }
    return base;
}

// Appends one block per centring vector, each in the order of the reduced list: the copy of
// operator i under vector l is at l * reduced.size() + i.
std::vector<Operator> fullList(const std::vector<Operator>& reduced, const std::vector<Vector>& lattice) {
    std::vector<Operator> full;
    full.reserve(reduced.size() * lattice.size());
    full = reduced;
    for (std::size_t l = 1; l < lattice.size(); ++l)
        for (const Operator& op : reduced) full.push_back({op.r, wrapped(add(op.t, lattice[l]))});
    return full;
}

// Reads unsigned text such as "3" or "16/3"; callers strip the sign first. Nine digits at most
// keep each part within 64 bits, and an empty part, a zero denominator or a decimal point is
// refused.
std::optional<Rational> readRational(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const std::size_t slash = s.find('/');
    auto readInt = [](std::string_view t, std::int64_t& v) {
        if (t.empty() || t.size() > 9) return false;
        v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        return true;
    };
    std::int64_t num = 0, den = 1;
    if (!readInt(s.substr(0, slash), num)) return std::nullopt;
    if (slash != std::string_view::npos && (!readInt(s.substr(slash + 1), den) || den == 0)) return std::nullopt;
    return Rational(num, den);
}

// One component of a change of basis, such as "-1/2*x+z+1/4": row of the linear part
// and the constant.
bool readAffineRow(std::string_view s, Rational* row, Rational& constant) {
    // Terms are added to row and constant, so both must be zero on entry. "-1/2*x+z+1/4" gives the
    // row (-1/2, 0, 1) and the constant 1/4. A factor needs its '*', so "2x" fails, and so does a
    // component containing a blank.
    if (s.empty()) return false;
    std::size_t i = 0;
    while (i < s.size()) {
        Rational sign(1);
        if (s[i] == '+' || s[i] == '-') {
            if (s[i] == '-') sign = Rational(-1);
            ++i;
        } else if (i != 0) {
            return false;
        }
        std::size_t end = i;
        while (end < s.size() && s[end] != '+' && s[end] != '-') ++end;
        const std::string_view term = s.substr(i, end - i);
        if (term.empty()) return false;
        const char last = term.back();
        if (last == 'x' || last == 'y' || last == 'z') {
            Rational factor(1);
            if (term.size() > 1) {
                if (term.size() < 3 || term[term.size() - 2] != '*') return false;
                const std::optional<Rational> f = readRational(term.substr(0, term.size() - 2));
                if (!f) return false;
                factor = *f;
            }
            Rational& slot = row[last - 'x'];
            slot = slot + sign * factor;
        } else {
            const std::optional<Rational> c = readRational(term);
            if (!c) return false;
            constant = constant + sign * *c;
        }
        i = end;
    }
    return true;
}

SymmetryOperation toDouble(const Operator& op) {
    SymmetryOperation s;
    for (int i = 0; i < 9; ++i) s.rotation[i] = op.r[i].value();
    for (int i = 0; i < 3; ++i) s.translation[i] = op.t[i].value();
    return s;
}

}  // namespace

bool operatorsFromHallSymbol(std::string_view hall, SettingOperators& out) {
    out = SettingOperators{};
    std::string_view symbol = hall;
    std::string_view suffix;
    const std::size_t open = hall.find('(');
    if (open != std::string_view::npos) {
        // The suffix has to end the symbol. Empty parentheses leave the setting unchanged, as
        // neither branch below runs.
        if (hall.back() != ')') return false;
        symbol = hall.substr(0, open);
        suffix = hall.substr(open + 1, hall.size() - open - 2);
    }
    const std::optional<BaseSetting> base = readBaseSymbol(symbol);
    if (!base) return false;

    std::vector<Operator> reduced = base->reduced;
    std::vector<Operator> full = fullList(reduced, base->lattice);
    std::vector<Vector> lattice = base->lattice;

    // Without a comma the suffix is three blank-separated integers, otherwise three
    // comma-separated expressions.
    if (!suffix.empty() && suffix.find(',') == std::string_view::npos) {
        // Origin shift in twelfths: x ↦ R·x + t + v − R·v.
        const std::vector<std::string_view> words = splitWords(suffix);
        if (words.size() != 3) return false;
        Vector v;
        for (int i = 0; i < 3; ++i) {
            std::string_view w = words[i];
            const bool negative = !w.empty() && w[0] == '-';
            if (negative) w.remove_prefix(1);
            const std::optional<Rational> p = readRational(w);
            if (!p || !p->isInteger()) return false;
            v[i] = Rational(negative ? -p->n : p->n, 12);
        }
        // Applied to both lists so that they keep describing the same setting. A shift of "0 0 3"
        // is v = (0,0,1/4), which moves an inversion at the origin from translation 0 to 1/2 in z;
        // pure translations do not change.
        for (std::vector<Operator>* list : {&reduced, &full})
            for (Operator& op : *list) op.t = wrapped(subtract(add(op.t, v), multiply(op.r, v)));
    } else if (!suffix.empty()) {
        // Change of basis x' = P·x + p: every operator becomes V·S·V⁻¹.
        Matrix p;
        Vector shift;
        std::size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            const std::size_t comma = suffix.find(',', start);
            // Requires exactly two commas: the first two components must be followed by one, the
            // third must not.
            if ((i < 2) != (comma != std::string_view::npos)) return false;
            const std::string_view part = suffix.substr(start, i < 2 ? comma - start : std::string_view::npos);
            if (!readAffineRow(part, &p[3 * i], shift[i])) return false;
            start = comma + 1;
        }
        const std::optional<Matrix> pInverse = inverse(p);
        if (!pInverse) return false;

        std::vector<Operator> transformed;
        for (const Operator& op : full) {
            Operator n;
            n.r = multiply(multiply(p, op.r), *pInverse);
            // A rotation with fractional elements does not map the new cell's unit translations
            // onto whole cells, so such a basis is rejected.
            for (const Rational& x : n.r)
                if (!x.isInteger()) return false;
            // Follows from substituting x = P⁻¹·(x' − p) into P·(R·x + t) + p: the translation is
            // P·t + p − R'·p, with R' the rotation just computed.
            n.t = wrapped(subtract(add(multiply(p, op.t), shift), multiply(n.r, shift)));
            transformed.push_back(n);
        }

        // The lattice of the new cell: images of the old centring vectors first, so
        // that a cell keeping its lattice keeps the order of its operators.
        std::vector<Vector> generators;
        for (std::size_t l = 1; l < base->lattice.size(); ++l) generators.push_back(wrapped(multiply(p, base->lattice[l])));
        // The columns of P are the old unit translations in the new basis. For "1/2*x,y,z" the
        // first is (1/2,0,0), so the doubled cell gains a centring vector; the other two wrap to
        // zero.
        for (int j = 0; j < 3; ++j) generators.push_back(wrapped(Vector{p[j], p[3 + j], p[6 + j]}));
        std::vector<Vector> newLattice{Vector{}};
        // Adds generators to every vector found until the set is closed under addition modulo
        // whole cells. The limit of 64 stops bases with very fine fractions.
        for (std::size_t i = 0; i < newLattice.size(); ++i) {
            for (const Vector& g : generators) {
                const Vector s = wrapped(add(newLattice[i], g));
                bool known = false;
                for (const Vector& l : newLattice) known = known || l == s;
                if (!known) newLattice.push_back(s);
                if (newLattice.size() > 64) return false;
            }
        }

        const std::vector<Vector> integral{Vector{}};
        std::vector<Operator> distinct;
        for (const Operator& op : transformed)
            if (!containsModulo(distinct, op, integral)) distinct.push_back(op);
        full = distinct;
        for (std::size_t l = 1; l < newLattice.size(); ++l)
            for (const Operator& op : distinct) {
                const Operator shifted{op.r, wrapped(add(op.t, newLattice[l]))};
                if (!containsModulo(full, shifted, integral)) full.push_back(shifted);
            }
        // Keeps the first operator of each set that differs only by new lattice vectors.
        reduced.clear();
        for (const Operator& op : full)
            if (!containsModulo(reduced, op, newLattice)) reduced.push_back(op);
        lattice = newLattice;
    }

    // Each reduced operator must appear once with each lattice vector. The upper limit of 192 is
    // 48 operators times the four vectors of an F lattice.
    if (full.size() != reduced.size() * lattice.size() || full.size() > 192 || reduced.size() > 48) return false;

    // Sized once: the table's rows are made on every core at once, and each growth of a
    // thread's heap waits for the others' page faults.
    out.operators.reserve(full.size());
    out.inverseOperators.reserve(full.size());
    out.reducedOperators.reserve(reduced.size());
    for (const Operator& op : full) {
        out.operators.push_back(toDouble(op));
        const std::optional<Matrix> r = inverse(op.r);
        if (!r) {
            out = SettingOperators{};
            return false;
        }
        // The inverse of x ↦ R·x + t is x ↦ R⁻¹·x − R⁻¹·t, stored at the same index as its
        // operator. It is left unwrapped so that the pair cancels exactly, not just up to a cell:
        // a twofold screw with 1/2 in z gets -1/2.
        const Vector t = multiply(*r, op.t);
        out.inverseOperators.push_back(toDouble(Operator{*r, {-t[0], -t[1], -t[2]}}));
    }
    for (const Operator& op : reduced) out.reducedOperators.push_back(toDouble(op));
    out.latticeTranslationCount = lattice.size();
    return true;
}
