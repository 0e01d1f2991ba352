#!/usr/bin/python3
"""Reference evaluator of DSP code programs, written from the language's definition.

It covers the value types, operand agreement, casts, constant folding in double,
named constants narrowed to their type, the binary operators, plain assignments,
stage blocks and four lanes, with the lane semantics of the x86 instructions the
translation uses. Case files: "samples N", "in NAME SAMPLE TYPE V0 V1 V2 V3", a
line "---", then the program.

Run: dsp_reference.py CASE   prints "SAMPLE NAME HEX HEX HEX HEX" per output and
sample; a trailing "~" marks values computed through the x87 power sequence.
"""
import math
import re
import struct
import sys

import numpy as np

FLOAT, DOUBLE, BOOL, INT = 0, 1, 2, 3
RANK = {DOUBLE: 3, FLOAT: 2, INT: 1, BOOL: 0}
INT_MIN = -2147483648
NAMED_NUMBERS = {"PI": math.pi, "DPI": math.pi, "E": math.e, "DE": math.e,
                 "SQRT2": math.sqrt(2), "DSQRT2": math.sqrt(2)}
OUTPUT_KEYWORDS = {"streamout", "polyout", "monoout", "streamdoubleout", "polydoubleout", "monodoubleout",
                   "streamboolout", "polyboolout", "polyintout"}
INPUT_KEYWORDS = {"streamin", "polyin", "monoin", "streamdoublein", "polydoublein", "monodoublein",
                  "streamboolin", "polyboolin", "polyintin"}
VARIABLE_KEYWORDS = {"float", "double", "int", "bool"}


class Unsupported(Exception):
    pass


def type_of_keyword(keyword):
    upper = keyword.upper()
    if "DOUBLE" in upper:
        return DOUBLE
    if "BOOL" in upper:
        return BOOL
    if "INT" in upper:
        return INT
    return FLOAT


# ---- Lane representation: float32, float64, int32 and uint32 masks -------------------

DTYPES = {FLOAT: np.float32, DOUBLE: np.float64, INT: np.int32, BOOL: np.uint32}


def zeros(t):
    return np.zeros(4, dtype=DTYPES[t])


def bits32(lanes):
    return lanes.view(np.uint32) if lanes.dtype != np.float64 else None


def as_float_view(lanes):
    """The lanes' 32-bit patterns read as floats."""
    return lanes.view(np.float32)


def to_int32(v):
    """Truncation toward zero; NaN and out of range give INT_MIN."""
    if not (v > -2147483649.0 and v < 2147483648.0):
        return INT_MIN
    return int(v)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class Value:
    """A computed value: a type and four lanes; x87 marks the power sequence."""

    def __init__(self, t, lanes, x87=False):
        self.type = t
        self.lanes = lanes.astype(DTYPES[t], copy=False) if lanes.dtype != DTYPES[t] else lanes
        self.x87 = x87


class Const:
    def __init__(self, v):
        self.value = v


def narrow_constant(c, t):
    """A constant turned into a named constant of the type."""
    v = c.value
    if t == FLOAT:
        with np.errstate(all="ignore"):
            return Value(FLOAT, np.full(4, np.float64(v).astype(np.float32), dtype=np.float32))
    if t == DOUBLE:
        return Value(DOUBLE, np.full(4, v, dtype=np.float64))
    if t == BOOL:
        return Value(BOOL, np.full(4, 0xFFFFFFFF if (v != 0 or math.isnan(v)) else 0, dtype=np.uint32))
    return Value(INT, np.full(4, to_int32(v), dtype=np.int32))


def cvtt32(values):
    return np.array([to_int32(float(x)) for x in values], dtype=np.int32)


def nonzero_as_float(lanes):
    """cmpneqps against zero: NaN lanes count as not equal."""
    f = as_float_view(lanes)
    return np.where(np.isnan(f) | (f != 0), 0xFFFFFFFF, 0).astype(np.uint32)


def cast(value, t, bitwise):
    if isinstance(value, Const):
        return value
    source, target = value.type, t
    if bitwise and source in (BOOL, INT):
        source = FLOAT
    if bitwise and target == INT:
        target = FLOAT
    if source == target:
        return Value(t, value.lanes.view(DTYPES[t]) if value.lanes.dtype.itemsize == np.dtype(DTYPES[t]).itemsize
                     else value.lanes, value.x87)
    if (target == DOUBLE and source == BOOL) or (target == BOOL and source == DOUBLE):
        return cast(cast(value, FLOAT, False), target, False)
    lanes = value.lanes
    with np.errstate(all="ignore"):
        if target == DOUBLE and source == INT:
            out = lanes.view(np.int32).astype(np.float64)
        elif target == DOUBLE and source == FLOAT:
            out = lanes.view(np.float32).astype(np.float64)
        elif target == INT and source == DOUBLE:
            out = cvtt32(lanes)
        elif target == INT and source == BOOL:
            out = np.where(nonzero_as_float(lanes) != 0, 1, 0).astype(np.int32)
        elif target == INT and source == FLOAT:
            out = cvtt32(lanes.view(np.float32))
        elif target == BOOL and source in (FLOAT, INT):
            out = nonzero_as_float(lanes)
        elif target == FLOAT and source == DOUBLE:
            out = lanes.astype(np.float32)
        elif target == FLOAT and source == INT:
            out = lanes.view(np.int32).astype(np.float32)
        elif target == FLOAT and source == BOOL:
            out = np.where(nonzero_as_float(lanes) != 0, 1.0, 0.0).astype(np.float32)
        else:
            raise Unsupported("cast")
    return Value(t, out, value.x87)


def harmonise(left, right, bitwise):
    lc, rc = isinstance(left, Const), isinstance(right, Const)
    if lc and rc:
        return left, right
    if lc or rc:
        other = right if lc else left
        if other.type == BOOL:
            other = cast(other, FLOAT, bitwise)
        named = narrow_constant(left if lc else right, other.type)
        return (named, other) if lc else (other, named)
    if left.type == BOOL and right.type == BOOL:
        return cast(left, FLOAT, bitwise), cast(right, FLOAT, bitwise)
    if left.type == right.type:
        return left, right
    if RANK[left.type] < RANK[right.type]:
        return cast(left, right.type, bitwise), right
    return left, cast(right, left.type, bitwise)


# ---- Folding ----------------------------------------------------------------------------

def dbits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def from_dbits(b):
    return struct.unpack("<d", struct.pack("<Q", b & 0xFFFFFFFFFFFFFFFF))[0]


# The quiet NaN that x86 arithmetic and the C library produce for invalid operations.
DEFAULT_NAN = struct.unpack("<d", struct.pack("<Q", 0xFFF8000000000000))[0]


def c_pow(a, b):
    try:
        return math.pow(a, b)
    except OverflowError:
        return math.inf if a > 0 or float(b).is_integer() and int(b) % 2 == 0 else -math.inf
    except ValueError:
        if a == 0 and b < 0:
            return math.copysign(math.inf, a) if float(b).is_integer() and int(b) % 2 == 1 else math.inf
        return DEFAULT_NAN


def c_fmod(a, b):
    if math.isnan(a):
        return a
    if math.isnan(b):
        return b
    if math.isinf(a) or b == 0:
        return DEFAULT_NAN
    return math.fmod(a, b)


def ieee_div(a, b):
    if b == 0:
        if math.isnan(a):
            return a
        if a == 0:
            return DEFAULT_NAN
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def fold(op, a, b):
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op == "/":
        return ieee_div(a, b)
    if op == "%":
        return c_fmod(a, b)
    if op == "^":
        return c_pow(a, b)
    if op in "&|~":
        x, y = dbits(a), dbits(b)
        return from_dbits(x & y if op == "&" else x | y if op == "|" else x ^ y)
    count = to_int32(b) & 31
    value = to_int32(a) & 0xFFFFFFFF
    if op == "<":
        return float(wrap32(value << count))
    if op == ">":
        return float(wrap32(value >> count))
    return float(wrap32(value) >> count)


# ---- Lane operations ------------------------------------------------------------------------

def int_divide(x, d, remainder):
    if d == 0:
        return 0
    if d == -1:
        return 0 if remainder else wrap32(-x)
    q = abs(x) // abs(d)
    if (x < 0) != (d < 0):
        q = -q
    return x - q * d if remainder else q


def int_power(base, exponent):
    if exponent < 0:
        if base == 1:
            return 1
        if base == -1:
            return -1 if exponent & 1 else 1
        return 0
    return wrap32(pow(base & 0xFFFFFFFF, exponent, 1 << 32))


def quiet_magnitude(nan):
    """A NaN that went through the x87 sequence: quieted, its sign cleared."""
    return from_dbits((dbits(nan) | 0x0008000000000000) & 0x7FFFFFFFFFFFFFFF)


def real_power(base, exponent):
    """C's pow for zero and negative bases; otherwise an infinite base or exponent,
    or a NaN, gives NaN, as the x87 sequence of t = R * log2 |L| does. Invalid
    results are the default NaN of x86."""
    if math.isnan(base):
        return quiet_magnitude(base)
    if math.isnan(exponent):
        return DEFAULT_NAN if base == 0 else quiet_magnitude(exponent)
    if base == 0:
        return 0.0 if exponent > 0 else (1.0 if exponent == 0 else math.inf)
    if math.isinf(base) or math.isinf(exponent):
        return quiet_magnitude(DEFAULT_NAN)
    if base < 0:
        if exponent != math.trunc(exponent):
            return DEFAULT_NAN
        magnitude = c_pow(-base, exponent)
        return -magnitude if int(exponent) % 2 else magnitude
    return c_pow(base, exponent)


def binary(op, left, right):
    if isinstance(left, Const) and isinstance(right, Const):
        return Const(fold(op, left.value, right.value))
    with np.errstate(all="ignore"):
        if op in "<>}":
            return shift(op, left, right)
        left, right = harmonise(left, right, op in "&|")
        t = left.type
        x87 = left.x87 or right.x87
        a, b = left.lanes, right.lanes
        if op in "&|~":
            view = np.uint64 if t == DOUBLE else np.uint32
            x, y = a.view(view), b.view(view)
            r = x & y if op == "&" else x | y if op == "|" else x ^ y
            return Value(t, r.view(DTYPES[t]), x87)
        if t == INT:
            xs, ys = [int(v) for v in a], [int(v) for v in b]
            if op == "+":
                r = [wrap32(x + y) for x, y in zip(xs, ys)]
            elif op == "-":
                r = [wrap32(x - y) for x, y in zip(xs, ys)]
            elif op == "*":
                r = [wrap32(x * y) for x, y in zip(xs, ys)]
            elif op in "/%":
                r = [int_divide(x, y, op == "%") for x, y in zip(xs, ys)]
            elif op == "^":
                r = [int_power(x, y) for x, y in zip(xs, ys)]
            else:
                raise Unsupported(op)
            return Value(INT, np.array(r, dtype=np.int32), x87)
        if t not in (FLOAT, DOUBLE):
            raise Unsupported("type")
        if op == "+":
            return Value(t, a + b, x87)
        if op == "-":
            return Value(t, a - b, x87)
        if op == "*":
            return Value(t, a * b, x87)
        if op == "/":
            return Value(t, a / b, x87)
        if op == "%":
            q = (a / b)
            q = cvtt32(q).astype(DTYPES[t])
            return Value(t, a - q * b, x87)
        if op == "^":
            r = [real_power(float(x), float(y)) for x, y in zip(a, b)]
            return Value(t, np.array(r, dtype=np.float64).astype(DTYPES[t]), True)
    raise Unsupported(op)


def shift(op, left, right):
    right = cast(right, INT, False)
    left = cast(left, INT, False)
    x87 = getattr(left, "x87", False) or getattr(right, "x87", False)
    if isinstance(right, Const):
        count = to_int32(right.value) & 0xFF
        values = [int(v) for v in left.lanes]
        if op == "}":
            r = [v >> min(count, 31) for v in values]
        elif count > 31:
            r = [0] * 4
        elif op == "<":
            r = [wrap32(v << count) for v in values]
        else:
            r = [wrap32((v & 0xFFFFFFFF) >> count) for v in values]
        return Value(INT, np.array(r, dtype=np.int32), x87)
    if isinstance(left, Const):
        left = narrow_constant(left, INT)
    r = []
    for v, c in zip((int(v) for v in left.lanes), (int(c) for c in right.lanes)):
        c &= 31
        if op == "<":
            r.append(wrap32(v << c))
        elif op == ">":
            r.append(wrap32((v & 0xFFFFFFFF) >> c))
        else:
            r.append(v >> c)
    return Value(INT, np.array(r, dtype=np.int32), x87)


# ---- Parsing --------------------------------------------------------------------------------

TOKEN = re.compile(r"""
    (?P<ws>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<hex>0x[0-9A-Fa-f]+)
  | (?P<real>(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<op>>>>|<<|>>|<=|>=|==|!=|[-+*/%^&|~<>=(){}\[\],;?:!#])
""", re.X | re.S)


def tokenize(text):
    tokens = []
    position = 0
    while position < len(text):
        m = TOKEN.match(text, position)
        if not m:
            raise SyntaxError("at %d" % position)
        position = m.end()
        if m.lastgroup != "ws":
            tokens.append((m.lastgroup, m.group(), m.start()))
    return tokens


class Parser:
    """The language's levels: shift, additive, relational (with & | ~), multiplicative,
    power, unary, primary; all binary levels associate to the left."""

    LEVELS = [
        (("<<", "<"), (">>>", "}"), (">>", ">")),
        (("+", "+"), ("-", "-")),
        (("&", "&"), ("|", "|"), ("~", "~")),
        (("%", "%"), ("*", "*"), ("/", "/")),
        (("^", "^"),),
    ]

    def __init__(self, tokens, compatibility):
        self.tokens = tokens
        self.i = 0
        self.compatibility = compatibility

    def peek(self, k=0):
        return self.tokens[self.i + k][:2] if self.i + k < len(self.tokens) else (None, None)

    def adjacent(self):
        """The token after the current one starts right where the current one ends."""
        if self.i + 1 >= len(self.tokens):
            return False
        _, value, start = self.tokens[self.i]
        return self.tokens[self.i + 1][2] == start + len(value)

    def take(self, text=None):
        kind, value = self.peek()
        if text is not None and value != text:
            raise SyntaxError("expected %s got %s" % (text, value))
        self.i += 1
        return value

    def expression(self, level=0):
        if level == len(self.LEVELS):
            return self.unary()
        node = self.expression(level + 1)
        while True:
            _, value = self.peek()
            match = [code for token, code in self.LEVELS[level] if token == value]
            if not match:
                if value in ("<", ">", "<=", ">=", "==", "!=", "?"):
                    raise Unsupported("comparison or conditional")
                return node
            self.take()
            node = ("bin", match[0], node, self.expression(level + 1))

    def unary(self):
        kind, value = self.peek()
        if value in ("-", "+") and self.adjacent() and self.peek(1)[0] == "real":
            self.take()
            literal = self.take()
            return ("const", float(np.float32(float(value + literal))))
        if value in ("-", "!", "~"):
            raise Unsupported("unary")
        if value == "+":
            self.take()
            return self.unary()
        return self.primary()

    def primary(self):
        kind, value = self.peek()
        if value == "(":
            self.take()
            node = self.expression()
            self.take(")")
            return node
        if kind == "hex":
            self.take()
            digits = value[2:]
            if len(digits) <= 8:
                return ("const", float(struct.unpack("<f", struct.pack("<I", int(digits, 16)))[0]))
            return ("const", from_dbits(int(digits, 16)))
        if kind == "real":
            self.take()
            return ("const", float(np.float32(float(value))))
        if kind == "name":
            if value == "pow" and self.peek(1)[1] == "(":
                self.take()
                self.take("(")
                a = self.expression()
                self.take(",")
                b = self.expression()
                self.take(")")
                return ("bin", "^", a, b)
            self.take()
            if self.peek()[1] in ("{", "(", "["):
                raise Unsupported("channel selection or array")
            if not self.compatibility and value in NAMED_NUMBERS:
                return ("const", NAMED_NUMBERS[value])
            return ("var", value)
        raise Unsupported("primary %s" % value)


def float32_of_decimal(text):
    return np.float32(float(text))


def initial_lanes(t, text):
    """Initial values as the assembler reads them: one value for all lanes, or four."""
    text = text.strip()
    values = [v.strip() for v in text[1:-1].split(",")] if text.startswith("{") else [text] * 4

    def one(v):
        if v == "true":
            return 0xFFFFFFFF
        if v == "false":
            return 0
        if v.startswith("0x"):
            return int(v, 16)
        return v

    lanes = zeros(t)
    for k, v in enumerate(values):
        v = one(v)
        if isinstance(v, int):
            if t == DOUBLE:
                lanes[k] = from_dbits(v)
            else:
                lanes.view(np.uint32)[k] = v & 0xFFFFFFFF
        elif t == INT:
            lanes[k] = int(v)
        else:
            lanes[k] = float(v) if t == DOUBLE else float32_of_decimal(v)
    return lanes


class Program:
    def __init__(self, text):
        self.variables = {}
        self.types = {}
        self.outputs = []
        self.stages = {0: [], 1: [], 2: [], 3: []}
        tokens = tokenize(text)
        compatibility = False
        while len(tokens) > 1 and tokens[0][1] == "#":
            tokens = tokens[2:]
            compatibility = True
        self.parser = Parser(tokens, compatibility)
        self.parse()

    def declare(self, keyword):
        p = self.parser
        t = type_of_keyword(keyword)
        while True:
            name = p.take()
            self.types[name] = t
            lanes = zeros(t)
            if p.peek()[1] == "[":
                raise Unsupported("array")
            if p.peek()[1] == "=":
                p.take()
                start = p.i
                if p.peek()[1] == "{":
                    while p.take() != "}":
                        pass
                else:
                    while p.peek()[1] not in (",", ";"):
                        p.take()
                lanes = initial_lanes(t, "".join(token[1] for token in p.tokens[start:p.i]))
            self.variables[name] = lanes
            if keyword in OUTPUT_KEYWORDS:
                self.outputs.append(name)
            if p.take() == ";":
                return

    def parse(self):
        p = self.parser
        while p.peek()[1] in OUTPUT_KEYWORDS | INPUT_KEYWORDS | VARIABLE_KEYWORDS:
            self.declare(p.take())
        while p.peek()[0] is not None:
            if p.peek()[1] == "stage" and p.peek(1)[1] == "(":
                p.take()
                p.take("(")
                digit = p.take()
                stage = int(digit, 16) if digit.startswith("0x") else int(digit)
                p.take(")")
                p.take("{")
                while p.peek()[1] != "}":
                    self.stages[stage].append(self.assignment())
                p.take("}")
            elif p.peek()[1] in ("hop", "loop") and p.peek(1)[1] == "(":
                raise Unsupported("block")
            else:
                self.stages[2].append(self.assignment())

    def assignment(self):
        p = self.parser
        target = p.take()
        if p.take() != "=" or p.peek()[1] == "=":
            raise Unsupported("assignment form")
        node = p.expression()
        p.take(";")
        return target, node

    def evaluate(self, node):
        if node[0] == "const":
            return Const(node[1])
        if node[0] == "var":
            name = node[1]
            t = self.types.get(name, FLOAT)
            lanes = self.variables.get(name, zeros(t))
            return Value(t, lanes.copy(), getattr(self, "_x87", {}).get(name, False))
        return binary(node[1], self.evaluate(node[2]), self.evaluate(node[3]))

    def run_stage(self, stage):
        for target, node in self.stages[stage]:
            t = self.types.get(target, FLOAT)
            value = self.evaluate(node)
            if isinstance(value, Const):
                value = narrow_constant(value, t)
            value = cast(value, t, False)
            self.variables[target] = value.lanes.astype(DTYPES[t], copy=True)
            self.types[target] = t
            self.__dict__.setdefault("_x87", {})[target] = value.x87


def lane_hex(t, lanes):
    if t == DOUBLE:
        return ["%016x" % v for v in lanes.view(np.uint64)]
    return ["%08x" % v for v in lanes.view(np.uint32)]


def read_case(path):
    text = open(path, "rb").read().decode("latin-1")
    head, _, program = text.partition("\n---")
    program = program.split("\n", 1)[1] if "\n" in program else ""
    samples, inputs = 1, {}
    for line in head.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "samples":
            samples = int(words[1])
        elif words[0] == "in":
            inputs.setdefault(int(words[2]), []).append((words[1], words[3], words[4:8]))
    return samples, inputs, program


def lane_value(t, v):
    if v.startswith("0x"):
        return int(v, 16)
    if t == "bool":
        return 0xFFFFFFFF if v == "true" else 0
    if t == "int":
        return int(v) & 0xFFFFFFFF
    if t == "double":
        return dbits(float(v))
    return struct.unpack("<I", struct.pack("<f", np.float32(float(v))))[0]


def apply_inputs(program, settings):
    for name, t, values in settings:
        vt = program.types[name]
        lanes = program.variables[name]
        for k, v in enumerate(values):
            bits = lane_value(t, v)
            if vt == DOUBLE:
                lanes.view(np.uint64)[k] = bits
            else:
                lanes.view(np.uint32)[k] = bits & 0xFFFFFFFF


def run(path):
    samples, inputs, text = read_case(path)
    program = Program(text)
    lines = []
    apply_inputs(program, inputs.get(0, []))
    program.run_stage(0)
    for sample in range(samples):
        if sample:
            apply_inputs(program, inputs.get(sample, []))
        for stage in (1, 2, 3):
            program.run_stage(stage)
        for name in program.outputs:
            t = program.types[name]
            mark = " ~" if program.__dict__.get("_x87", {}).get(name) else ""
            lines.append("%d %s %s%s" % (sample, name, " ".join(lane_hex(t, program.variables[name])), mark))
    return lines, {name: program.types[name] for name in program.outputs}


if __name__ == "__main__":
    for line in run(sys.argv[1])[0]:
        print(line)
