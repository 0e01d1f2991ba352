#!/usr/bin/python3
"""Writes the lane-agreement cases of comparisons, unary operators, the conditional
and hop and loop blocks (run from this folder)."""

CASES = {}


def case(name, samples, inputs, program):
    lines = ["samples %d" % samples]
    for name_, sample, type_, values in inputs:
        lines.append("in %s %d %s %s" % (name_, sample, type_, " ".join(str(v) for v in values)))
    CASES[name] = "\n".join(lines) + "\n---\n" + program.strip() + "\n"


COMPARISONS = ["==", "<", "<=", "!=", ">=", ">"]
NAN32, NAN64 = "0x7fc00000", "0x7ff8000000000000"
NEG0_32, NEG0_64 = "0x80000000", "0x8000000000000000"


def comparisons(out_kind, left, right, extra):
    outs = ["c%d" % i for i in range(len(COMPARISONS))]
    body = "%s %s, %s;\n" % (out_kind, ", ".join(outs), extra)
    return body + "".join("%s = %s %s %s;\n" % (o, left, op, right) for o, op in zip(outs, COMPARISONS))


# NaN against numbers and itself, +0 against -0, ordered pairs both ways.
FA = [[1, 2, 3, NAN32], [0, NEG0_32, "-inf", NAN32], [-5, 7.5, "inf", 1e-30]]
FB = [[1, 3, 2, 1], [NEG0_32, 0, -1e30, NAN32], [-5, -7.5, "inf", 2e-30]]
case("float_comparisons", 3,
     [("a", s, "float", FA[s]) for s in range(3)] + [("b", s, "float", FB[s]) for s in range(3)],
     "streamin a, b;\n" + comparisons("streamout", "a", "b", "r1, r2, r3") +
     "r1 = a < (b + 0);\nr2 = (a + 0) >= b;\nr3 = 2 < a;\n")
DA = [[1, 2, 3, NAN64], [0, NEG0_64, "-inf", NAN64], [-5, 7.5, "inf", 1e-300]]
DB = [[1, 3, 2, 1], [NEG0_64, 0, -1e300, NAN64], [-5, -7.5, "inf", 2e-300]]
case("double_comparisons", 3,
     [("a", s, "double", DA[s]) for s in range(3)] + [("b", s, "double", DB[s]) for s in range(3)],
     "streamdoublein a, b;\n" + comparisons("streamdoubleout", "a", "b", "r1, r2") +
     "r1 = a < (b + 0);\nr2 = (a + 0) != b;\n")
IA = [[1, 2, 3, -2147483648], [0, -1, 2147483647, 5]]
IB = [[1, 3, 2, 2147483647], [0, 1, -2147483648, 5]]
case("int_comparisons", 2,
     [("a", s, "int", IA[s]) for s in range(2)] + [("b", s, "int", IB[s]) for s in range(2)],
     "polyintin a, b;\n" + comparisons("polyintout", "a", "b", "r1, r2, r3") +
     "r1 = a < (b + 0);\nr2 = (a + 0) > (b + 0);\nr3 = 2 <= a;\n")
case("mixed_comparisons", 2,
     [("f", 0, "float", [1, -1, 0, 2.5]), ("f", 1, "float", [3, 0.5, -0.5, NAN32]),
      ("i", 0, "int", [1, 0, 0, 2]), ("i", 1, "int", [2, 1, -1, 0]),
      ("p", 0, "bool", ["true", "false", "true", "false"]), ("p", 1, "bool", ["false", "false", "true", "true"]),
      ("d", 0, "double", [1, -1, 0, 2.5]), ("d", 1, "double", [2, 0.5, -0.5, NAN64])],
     """
streamin f; polyintin i; streamboolin p; streamdoublein d;
streamout m1, m2, m3, m4; streamdoubleout m5; polyintout m6; streamboolout m7;
m1 = f == i; m2 = p < f; m3 = p != p; m4 = i > 0.5; m5 = f <= d; m6 = i >= 1; m7 = f > 0;
""")
case("folded_comparisons", 1, [],
     """
streamout a, b, c; streamdoubleout d, e; polyintout f, g; streamboolout h, k;
a = 2 < 3; b = 2 > 3; c = 1 == 1.0; d = 3 >= 3; e = 3 != 3; f = 2 < 3; g = 2 > 3; h = 1 <= 2; k = 0 > 1;
""")

UF = [[1.5, -2, 0, "inf"], [NAN32, "-inf", 1e-40, -7]]
UD = [[1.5, -2, 0, "inf"], [NAN64, "-inf", 1e-310, -7]]
UI = [[1, -1, 0, -2147483648], [2147483647, 5, -5, 3]]
UB = [["true", "false", "true", "false"], ["false", "false", "true", "true"]]
case("unary_operators", 2,
     [("f", s, "float", UF[s]) for s in range(2)] + [("d", s, "double", UD[s]) for s in range(2)] +
     [("i", s, "int", UI[s]) for s in range(2)] + [("b", s, "bool", UB[s]) for s in range(2)],
     """
streamin f; streamdoublein d; polyintin i; streamboolin b;
streamout f1, f2, f3, f4, f5, f6; streamdoubleout d1, d2, d3, d4;
polyintout i1, i2, i3, i4; streamboolout b1, b2, b3;
f1 = -f; f2 = -(f * 2); f3 = ~f; f4 = !(f + 1); f5 = - 3; f6 = -(-f);
d1 = -d; d2 = -(d * 2); d3 = ~d; d4 = ~(d + 1);
i1 = -i; i2 = ~i; i3 = -(i + 1); i4 = !(i * 3);
b1 = ~b; b2 = -b; b3 = !(b & b);
""")

CF = [[1, -1, 0, 2], [NAN32, 0.5, -0.5, 3]]
case("conditional", 2,
     [("a", s, "float", CF[s]) for s in range(2)] + [("b", s, "float", [10, 20, 30, 40]) for s in range(2)] +
     [("d", s, "double", [0.25, -0.25, 1e300, -1e-300]) for s in range(2)] +
     [("i", s, "int", [1, 2, 3, -4]) for s in range(2)] +
     [("p", s, "bool", ["true", "false", "false", "true"]) for s in range(2)],
     """
streamin a, b; streamdoublein d; polyintin i; streamboolin p;
streamout f1, f2, f3, f4, f5; streamdoubleout d1, d2, d3; polyintout i1, i2; streamboolout b1;
f1 = a < b ? a : b; f2 = a > 0 ? 1.0 : 2.0; f3 = p ? a : b; f4 = a ? b : -b; f5 = 1 ? 2 : 3;
d1 = d > 0 ? d : -d; d2 = a > 0 ? 1 : 2; d3 = a < 1 ? d : a;
i1 = i > 1 ? i : 0 - i; i2 = a > 0 ? 1 : 2;
b1 = p ? p : a > 0;
""")

case("hops", 20000, [],
     """
polyintout h2, h8192, both; int c2, c8192, cboth;
hop(2) { c2 = c2 + 1; }
hop(8192) { c8192 = c8192 + 1; hop(2) { cboth = cboth + 1; } }
h2 = c2; h8192 = c8192; both = cboth;
""")

case("loops", 2,
     [("n", 0, "float", [3, 100, 200, 300]), ("n", 1, "float", [-2.5, 0, 0, 0]),
      ("m", 0, "double", [2.5, 0, 0, 0]), ("m", 1, "double", [3.5, 0, 0, 0])],
     """
streamin n; streamdoublein m;
polyintout l1, l4, l4x, l0, l40000, le, lm, lnest, lsel;
int c1, c4, c4x, c0, c40000, ce, cm, cnest, csel;
c1 = 0; c4 = 0; c4x = 0; c0 = 0; c40000 = 0; ce = 0; cm = 0; cnest = 0; csel = 0;
loop(1) { c1 = c1 + 1; }
loop(4) { c4 = c4 + 1; }
loop(0x4) { c4x = c4x + 1; }
loop(0) { c0 = c0 + 1; }
loop(40000) { c40000 = c40000 + 1; }
loop(n) { ce = ce + 1; }
loop(m * 1) { cm = cm + 1; }
loop(3) { loop(n + 1) { cnest = cnest + 1; } }
loop(n > 0 ? 2 : 5) { csel = csel + 1; }
l1 = c1; l4 = c4; l4x = c4x; l0 = c0; l40000 = c40000; le = ce; lm = cm; lnest = cnest; lsel = csel;
""")

case("nested_blocks_and_stages", 40, [("x", 0, "float", [1, 2, 3, 4])],
     """
streamin x; streamout s0, s1, s2, s3; float a, b, c;
stage(0) { a = 100; loop(2) { a = a + x; } }
stage(1) { hop(4) { loop(3) { b = b + 1; } } }
c = c + 1;
stage(3) { hop(8) { hop(16) { c = c * 2; } } }
s0 = a; s1 = b; s2 = c; s3 = x;
""")

SPECIAL = [0, "-0", 1, -1, 0.25, 2.5, -2.5, "inf", "-inf", "nan", 0.75, 1e9]
FUNCTIONS = ["abs", "sign", "exp", "sqrt", "log10", "log2", "ln", "rndint", "round", "int", "trunc", "floor",
             "ceil", "float", "double", "bool", "sin1", "cos1", "tan1"]


def special_lanes(kind, values):
    table = {"float": {"-0": NEG0_32, "nan": NAN32}, "double": {"-0": NEG0_64, "nan": NAN64}}[kind]
    return [table.get(v, v) if isinstance(v, str) else v for v in values]


def function_case(name, kind, in_kind, out_kind):
    samples = len(SPECIAL) // 4
    inputs = [("x", s, kind, special_lanes(kind, SPECIAL[4 * s:4 * s + 4])) for s in range(samples)]
    outs = ["f_%s" % f for f in FUNCTIONS]
    body = "%s x;\n%s %s;\npolyintout i_floor, i_ceil, i_round;\n" % (in_kind, out_kind, ", ".join(outs))
    # Each function on the variable; floor, ceil and round on a register too.
    body += "".join("f_%s = %s(x);\n" % (f, f) for f in FUNCTIONS)
    body += "i_floor = floor(x * 1); i_ceil = ceil(x * 1); i_round = round(x * 1);\n"
    case(name, samples, inputs, body)


function_case("functions_float", "float", "streamin", "streamout")
function_case("functions_double", "double", "streamdoublein", "streamdoubleout")

case("folded_functions", 1, [],
     """
streamout a, b, c, d, e, f, g, h, k, l, m, n, o, p, q, r, s, t;
streamdoubleout u, v, w;
a = sin1(0.25); b = cos1(0.5); c = tan1(0.125); d = sign(-0.0); e = sign(0); f = round(2.5); g = rndint(-2.5);
h = int(-1.7); k = trunc(-1.7); l = bool(0.0); m = bool(3); n = floor(-1.5); o = ceil(1.5); p = abs(-3);
q = max(3, 3); r = min(2, 1); s = exp(1); t = sqrt(2);
u = ln(2); v = log10(1000); w = log2(8);
""")

case("min_max", 2,
     [("i", 0, "int", [2147483647, -2147483648, 5, -2]), ("i", 1, "int", [0, 1, -1, 7]),
      ("j", 0, "int", [-1, 1, -2, 5]), ("j", 1, "int", [0, -2147483648, 2147483647, 7]),
      ("f", 0, "float", [1, NAN32, 0, -3]), ("f", 1, "float", [NEG0_32, 2, "inf", "-inf"]),
      ("g", 0, "float", [2, 1, NEG0_32, NAN32]), ("g", 1, "float", [0, NAN32, 1, 5]),
      ("d", 0, "double", [1, NAN64, 0, -3]), ("d", 1, "double", [NEG0_64, 2, "inf", "-inf"])],
     """
polyintin i, j; streamin f, g; streamdoublein d;
polyintout imax, imin, imax1, imin1; streamout fmax, fmin, fmaxr, fminr, fmaxl, fminl, fmix;
streamdoubleout dmax, dmin, dmaxr;
imax = max(i, j); imin = min(i, j); imax1 = max(2147483647, j); imin1 = min(-2147483648, i + 0);
fmax = max(f, g); fmin = min(f, g); fmaxr = max(f, g + 0); fminr = min(f, g * 1);
fmaxl = max(f + 0, g); fminl = min(f * 1, g); fmix = max(i, f);
dmax = max(d, 1); dmin = min(d, -1); dmaxr = max(d, d * 2);
""")


V = [[1.5, -2, 3, 4], [5, 6, -7, 8]]
case("channel_selections", 2,
     [("a", s, "float", V[s]) for s in range(2)] + [("d", s, "double", V[s]) for s in range(2)] +
     [("i", s, "int", [1, 2, 3, 4]) for s in range(2)],
     """
streamin a; streamdoublein d; polyintin i;
streamout t0, t1, t2, t3, t4, t5, o0, o1, o2, o3, o4;
streamdoubleout u0, u1, u2, u3, p0, p1, p2, p3;
polyintout j0, j1, j2;
t0 = 9; t0{0,2} = a; t1 = 9; t1(3) = a; t2 = 9; t2(0) = a + 1; t3 = 9; t3{1,3}(2) = a;
t4 = 9; t4{0,1,2,3} = a; t5 = 9; t5{3} = a * 2;
o0 = a{0,2}; o1 = a(3); o2 = a(0); o3 = a{1}(2) + 1; o4 = a{0,1,2,3};
u0 = 9; u0{0,2} = d; u1 = 9; u1(2) = d; u2 = 9; u2{1}(3) = d + 1; u3 = 9; u3(0) = d * 2;
p0 = d{0}; p1 = d(2); p2 = d{1,3}; p3 = d{2}(1) + 1;
j0 = 9; j0{1,2} = i; j1 = i(3); j2 = i{0,3};
""")

case("arrays", 3,
     [("x", 0, "float", [0, 1, 2, 3]), ("x", 1, "float", [-1, 9, 2.9, NAN32]), ("x", 2, "float", [1e30, "-inf", 0.5, 3.99]),
      ("k", 0, "int", [2, 0, -5, 100]), ("k", 1, "int", [1, 3, 2, 0]), ("k", 2, "int", [3, 3, 3, 3]),
      ("e", 0, "double", [0, 1, 2, 3]), ("e", 1, "double", [3.5, -1, 1, 2]), ("e", 2, "double", [2, 2, 0, 1])],
     """
streamin x; polyintin k; streamdoublein e;
streamout r0, r1, r2, r3, r4, r5, r6, r7, r8, s0, s1, s2, s3;
streamdoubleout q0, q1, q2, q3, q4;
polyintout n0, n1;
float a[4]; double b[3]; int c[5];
stage(0) { a[0] = 10; a[1] = 11; a[2] = 12; a[3] = 13; b[0] = 20; b[1] = 21; b[2] = 22;
           c[0] = 30; c[1] = 31; c[2] = 32; c[3] = 33; c[4] = 34; }
r0 = a[x]; r1 = a[k]; r2 = a[e]; r3 = a[2]; r4 = a[-1]; r5 = a[7.9]; r6 = a[x]{1,2}; r7 = a[x](3); r8 = a[1]{2};
q0 = b[x]; q1 = b[k]; q2 = b[1]{0,3}; q3 = b[e](1); q4 = b[2](2);
n0 = c[x]; n1 = c[k]{0};
a[x] += 1; s0 = a[0]; s1 = a[1]; s2 = a[2]; s3 = a[3];
b[k]{1,3} = e * 10; b[0] *= 2; q4 = b[0] + b[1] + b[2];
c[e] -= 1; c[2] = c[e] + 1;
n0 = c[0] + c[1] + c[2] + c[3] + c[4];
""")

case("compound_assignments", 2,
     [("a", s, "float", V[s]) for s in range(2)] + [("d", s, "double", V[s]) for s in range(2)] +
     [("i", s, "int", [7, -7, 100, 3]) for s in range(2)],
     """
streamin a; streamdoublein d; polyintin i;
streamout f0, f1, f2, f3, f4, f5; streamdoubleout g0, g1, g2; polyintout h0, h1, h2, h3;
float x; double y; int z;
x += a; f0 = x; x -= 1; f1 = x; x *= a; f2 = x; x /= 2; f3 = x; x %= 3; f4 = x; x ^= 2; f5 = x;
y += d; g0 = y; y *= d; g1 = y; y{1,2} -= 10; g2 = y;
z += i; h0 = z; z &= 12; h1 = z; z |= 3; h2 = z; z ~= 5; h3 = z;
""")

case("fault_stale_target", 1,
     [("a", 0, "float", [2, 3, 4, 5]), ("b", 0, "float", [3, 2, 1, 0.5])],
     """
streamin a, b; polyintout n; streamout y; float x; int c;
x{1} = a;
loop(a^b) { c = c + 1; }
n = c; y = x;
""")

# Arithmetic on two NaNs keeps the destination's payload: the left operand's,
# except where a variable left meets a register right under + or *, which are
# computed into the register. Each result is xored with a's pattern, so that a
# payload shows as a number (0 for a's, b's bits otherwise).
PAYLOAD_FORMS = ["a + (b + 0)", "(a + 0) + b", "a + b", "a * (b + 0)", "a - (b + 0)", "a / (b + 0)"]
case("nan_payloads", 1,
     [("a", 0, "float", ["0x7fc00001", "0xffc00002", "0x7fc00003", "1"]),
      ("b", 0, "float", ["0xffc00004", "0x7fc00005", "2", "0xffc00006"]),
      ("c", 0, "double", ["0x7ff8000000000001", "0xfff8000000000002", "0x7ff8000000000003", "1"]),
      ("d", 0, "double", ["0xfff8000000000004", "0x7ff8000000000005", "2", "0xfff8000000000006"])],
     "streamin a, b; streamdoublein c, d;\n"
     "streamout %s, fcompound; streamdoubleout %s, dcompound;\n" % (
         ", ".join("f%d" % i for i in range(len(PAYLOAD_FORMS))),
         ", ".join("d%d" % i for i in range(len(PAYLOAD_FORMS)))) +
     "".join("f%d = (%s) ~ a;\n" % (i, form) for i, form in enumerate(PAYLOAD_FORMS)) +
     "".join("d%d = (%s) ~ c;\n" % (i, form.replace("a", "c").replace("b", "d"))
             for i, form in enumerate(PAYLOAD_FORMS)) +
     "fcompound = a; fcompound += (b + 0); fcompound = fcompound ~ a;\n"
     "dcompound = c; dcompound += (d + 0); dcompound = dcompound ~ c;\n")


if __name__ == "__main__":
    for name, text in CASES.items():
        with open(name + ".case", "w") as f:
            f.write(text)
