#!/usr/bin/python3
"""Writes the lane-agreement cases of the DSP translator (run from this folder)."""

CASES = {}


def case(name, samples, inputs, program):
    lines = ["samples %d" % samples]
    for name_, sample, type_, values in inputs:
        lines.append("in %s %d %s %s" % (name_, sample, type_, " ".join(str(v) for v in values)))
    CASES[name] = "\n".join(lines) + "\n---\n" + program.strip() + "\n"


OPS = ["+", "-", "*", "/", "&", "|", "~", "%", "^"]


def all_ops(out_kind, left, right, extra_outputs=""):
    outs = ["o%d" % i for i in range(len(OPS))]
    body = "%s %s%s;\n" % (out_kind, ", ".join(outs), extra_outputs)
    body += "".join("%s = %s %s %s;\n" % (o, left, op, right) for o, op in zip(outs, OPS))
    return body


FLOAT_A = [[1.5, -2.25, 0, 7], [100, -0.1, 3.75, -8], [-3, 8, 2, 0.5], [1e10, -1e-3, 65536, -0.75]]
FLOAT_B = [[0.5, 3, -4, -2], [7, 0.3, 0, 2.5], [2, -3, 0.5, 4], [3, 7, -2, 0.25]]

case("float_operators", 4,
     [("a", s, "float", FLOAT_A[s]) for s in range(4)] + [("b", s, "float", FLOAT_B[s]) for s in range(4)],
     "streamin a, b;\n" + all_ops("streamout", "a", "b"))
case("double_operators", 4,
     [("a", s, "double", FLOAT_A[s]) for s in range(4)] + [("b", s, "double", FLOAT_B[s]) for s in range(4)],
     "streamdoublein a, b;\n" + all_ops("streamdoubleout", "a", "b"))

INT_A = [[7, -7, 7, -7], [-2147483648, 2147483647, 0, 123456], [5, -1, 1, 3], [46341, -3, 65536, 2]]
INT_B = [[3, 3, -3, -3], [-1, 2, 0, -1000], [0, -5, -3, 31], [46341, 0, 65536, 30]]
case("int_operators", 4,
     [("a", s, "int", INT_A[s]) for s in range(4)] + [("b", s, "int", INT_B[s]) for s in range(4)],
     "polyintin a, b;\n" + all_ops("polyintout", "a", "b", ", s1, s2, s3") +
     "s1 = a << b;\ns2 = a >> b;\ns3 = a >>> b;\n")

case("constants_on_either_side", 2,
     [("a", 0, "float", [1.5, -2, 0.25, 9]), ("a", 1, "float", [-7, 3, 100, -0.5]),
      ("i", 0, "int", [7, -7, 0, 3]), ("i", 1, "int", [-2147483648, 1, -1, 100]),
      ("d", 0, "double", [0.1, -3, 2, 5]), ("d", 1, "double", [1e-300, 7, -0.5, 4])],
     """
streamin a; polyintin i; streamdoublein d;
streamout f1, f2, f3, f4, f5, f6, f7;
polyintout i1, i2, i3, i4, i5, i6, i7;
streamdoubleout d1, d2, d3, d4, d5;
f1 = 2 - a; f2 = a - 2; f3 = 2 / a; f4 = 0.1 * a; f5 = 3 % a; f6 = a % 3; f7 = 2 ^ a;
i1 = 7 % i; i2 = i % 7; i3 = 100 / i; i4 = i - 1; i5 = 2 ^ i; i6 = i * 0x7fffffff; i7 = 1.9 + i;
d1 = 0.1 * d; d2 = d / 3; d3 = 1 - d; d4 = d ^ 2; d5 = 2.5 % d;
""")

case("mixed_operands", 2,
     [("b", 0, "bool", ["true", "false", "true", "false"]), ("b", 1, "bool", ["false", "true", "true", "false"]),
      ("f", 0, "float", [1.5, -2.5, 0, 3]), ("f", 1, "float", [-1, 2, 1e9, 0.75]),
      ("i", 0, "int", [3, -4, 0, 2147483647]), ("i", 1, "int", [-2147483648, 5, 6, -1]),
      ("d", 0, "double", [0.1, -0.2, 1e300, 3]), ("d", 1, "double", [2, 0.5, -7, 1e-7])],
     """
streamboolin b; streamin f; polyintin i; streamdoublein d;
streamout bf1, bf2, bf3, if1, if2, if3, fd0;
polyintout bi1, bi2, bi3;
streamdoubleout fd1, fd2, fd3, id1;
streamboolout bo1, bo2, bo3;
bf1 = b + f; bf2 = b & f; bf3 = f | b;
bi1 = b + i; bi2 = b & i; bi3 = i * b;
if1 = i + f; if2 = f / i; if3 = i & f;
fd1 = f + d; fd2 = d * f; fd3 = f & d; fd0 = d - f;
id1 = i * d;
bo1 = f; bo2 = i; bo3 = b | b;
""")

case("folding", 1, [],
     """
streamout f1, f2, f3, f4, f5, f6, f7, f8, f9, f10;
streamdoubleout d1, d2, d3, d4;
polyintout i1, i2, i3, i4, i5, i6;
streamboolout b1, b2;
f1 = 3 + 4; f2 = 1 / 3; f3 = 1 ~ 3; f4 = 2 ^ 0.5; f5 = 7 % 3; f6 = -7 % 3; f7 = 1 / 0; f8 = 0x3F800000 * 2;
f9 = 2 ^ 3 ^ 2; f10 = 1 + 2 * 3 - 4 / 8;
d1 = 1 / 3; d2 = PI * 2; d3 = 0x3FF0000000000000 + 0.1; d4 = SQRT2 * E;
i1 = 1 << 33; i2 = -8 >>> 1; i3 = -8 >> 1; i4 = 7.9 + 0; i5 = 1e10 - 1; i6 = 0x7fffffff & 3;
b1 = 0.5 * 0; b2 = 1 ~ 3;
""")


def shift_case():
    counts = [0, 1, 31, 32, 33, -1]
    body = "polyintin a, n; streamin f;\n"
    outs = []
    lines = []
    for op, tag in (("<<", "l"), (">>", "r"), (">>>", "s")):
        for k, c in enumerate(counts):
            outs.append("%s%d" % (tag, k))
            lines.append("%s%d = a %s %d;" % (tag, k, op, c))
        outs.append("%sv" % tag)
        lines.append("%sv = a %s n;" % (tag, op))
        outs.append("%sf" % tag)
        lines.append("%sf = f %s 2;" % (tag, op))
    body += "polyintout %s;\n" % ", ".join(outs) + "\n".join(lines) + "\n"
    inputs = []
    for s, values in enumerate([[0, 1, 31, 32], [33, -1, 2, 16]]):
        inputs.append(("n", s, "int", values))
        inputs.append(("a", s, "int", [-8, 1, 0x7fffffff, -2147483648] if s == 0 else [12345, -1, 3, -65536]))
        inputs.append(("f", s, "float", [-8.7, 3.9, 1e10, 0.5]))
    case("shift_counts", 2, inputs, body)


shift_case()

case("remainder_signs", 1,
     [("a", 0, "int", [7, -7, 7, -7]), ("b", 0, "int", [3, 3, -3, -3]),
      ("x", 0, "float", [7.5, -7.5, 7.5, -7.5]), ("y", 0, "float", [2, 2, -2, -2]),
      ("u", 0, "double", [7.5, -7.5, 7.5, -7.5]), ("v", 0, "double", [2, 2, -2, -2])],
     """
polyintin a, b; streamin x, y; streamdoublein u, v;
polyintout r; streamout s; streamdoubleout t;
r = a % b; s = x % y; t = u % v;
""")

case("power_bases", 4,
     [("x", 0, "float", [2, 0, -2, -8]), ("y", 0, "float", [3, 3, 3, 3]),
      ("x", 1, "float", [2, 0, -2, -8]), ("y", 1, "float", [0.5, 0, 2, -1]),
      ("x", 2, "float", [2.5, 0, -2, 10]), ("y", 2, "float", [-1.5, -2, 0.5, 0]),
      ("u", 0, "double", [2, 0, -2, -8]), ("v", 0, "double", [3, 3, 3, 3]),
      ("u", 1, "double", [2, 0, -2, -8]), ("v", 1, "double", [0.5, 0, 2, -1]),
      ("u", 2, "double", [2.5, 0, -2, 10]), ("v", 2, "double", [-1.5, -2, 0.5, 0]),
      ("x", 3, "float", [-1, -7.5, -0.5, -2]), ("y", 3, "float", [16777216, 1e10, 3e9, 2147483649]),
      ("u", 3, "double", [-1, -7.5, -1, -1]), ("v", 3, "double", [2147483649, 1e10, 4503599627370497, 1e300]),
      ("i", 0, "int", [2, 0, -2, 3]), ("j", 0, "int", [10, 0, 3, -1]),
      ("i", 1, "int", [1, -1, -1, 0]), ("j", 1, "int", [-5, -3, -4, 0]),
      ("i", 2, "int", [3, 7, -3, 2]), ("j", 2, "int", [21, 1, 5, 31])],
     """
streamin x, y; streamdoublein u, v; polyintin i, j;
streamout p, q, r; streamdoubleout dp, dq; polyintout ip;
p = x ^ y; q = pow(x, 2); r = (x + y) ^ (x - y);
dp = u ^ v; dq = u ^ 3;
ip = i ^ j;
""")

case("power_overflow", 1,
     [("a", 0, "double", [9, -9, 9, -9]), ("b", 0, "double", [1e106, 1e106, -1e20, -1e20]),
      ("x", 0, "float", [9, -9, 9, 0.5]), ("y", 0, "float", [1e30, 1e30, -1e20, -1e20])],
     """
streamdoublein a, b; streamin x, y; streamdoubleout o; streamout f;
o = a ^ b; f = x ^ y;
""")

def nested(names, depth, ops):
    """((a op b) op ((a op b) op (...))): every left operand waits in registers."""
    a, b = names
    if depth == 0:
        return "%s" % a
    op = ops[depth % len(ops)]
    return "((%s %s %s) %s %s)" % (a, op, b, ops[(depth + 1) % len(ops)], nested(names, depth - 1, ops))


case("register_spills", 2,
     [("da", 0, "double", [1.5, -2, 3, 0.25]), ("db", 0, "double", [2, 5, -0.5, 7]),
      ("da", 1, "double", [-1, 4, 9, 1e3]), ("db", 1, "double", [3, -3, 2, 0.125]),
      ("fa", 0, "float", [1.5, -2, 3, 0.25]), ("fb", 0, "float", [2, 5, -0.5, 7]),
      ("ia", 0, "int", [3, -7, 100, 5]), ("ib", 0, "int", [2, 3, -9, 1])],
     """
streamdoublein da, db; streamin fa, fb; polyintin ia, ib;
streamdoubleout d; streamout f; polyintout i;
d = %s;
f = %s;
i = %s;
""" % (nested(("da", "db"), 7, ["+", "*", "-", "/"]), nested(("fa", "fb"), 11, ["+", "*", "-", "%"]),
       nested(("ia", "ib"), 10, ["+", "*", "-", "/", "%"])))

case("int_division_guard", 1,
     [("a", 0, "int", [7, -2147483648, -2147483648, 0]), ("b", 0, "int", [0, -1, 0, 0])],
     """
polyintin a, b; polyintout q, r, q2;
q = a / b; r = a % b; q2 = (a + 0) / (b * 1);
""")

case("literals_and_initial_values", 2, [],
     """
float x = {1, 2, 3, 0x7f800000};
int i = {0x7fffffff, -1, 2, 3};
double d = {0x3FF0000000000000, 2, -0.5, 1e300};
bool b = {true, false, true, false};
float h = 0x40490FDB;
streamout f1, f2, f3; polyintout i1; streamdoubleout d1, d2; streamboolout b1;
f1 = x + 0x3F800000; f2 = h * 2; f3 = b + x;
i1 = i + 1; d1 = d * 0x4000000000000000; d2 = d + x; b1 = b;
""")

case("stage_order", 3, [],
     """
float t, z; streamout o, w;
stage(0) { t = 5; z = 1; }
stage(1) { t = t + 1; }
o = t * 10;
stage(3) { t = t * 2; z = z + 1; }
stage(0x2) { w = z; }
""")

case("assignment_casts", 1,
     [("f", 0, "float", [-1.7, 2.5, 3e9, -0.0]), ("i", 0, "int", [-2147483648, 0, 5, -7]),
      ("d", 0, "double", [1e40, -2.5, 0.1, 3]), ("b", 0, "bool", ["true", "false", "true", "true"])],
     """
streamin f; polyintin i; streamdoublein d; streamboolin b;
polyintout fi, di, bi; streamout if_, df, bf; streamdoubleout fd, id, bd; streamboolout ib, fb, db;
fi = f; di = d; bi = b;
if_ = i; df = d; bf = b;
fd = f; id = i; bd = b;
ib = i; fb = f; db = d;
""")

case("named_numbers", 1, [],
     """
streamout p, e, s; streamdoubleout dp, de, ds;
p = PI; e = E; s = SQRT2; dp = DPI; de = DE; ds = DSQRT2;
""")

if __name__ == "__main__":
    for name, text in CASES.items():
        with open(name + ".case", "w", newline="\n") as f:
            f.write(text)
