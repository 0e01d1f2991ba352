#!/usr/bin/python3
"""Reference evaluator of DSP code programs, written from the language's definition.

It covers the value types, operand agreement, casts, constant folding in double,
named constants narrowed to their type, the binary operators, comparisons, unary
operators, the conditional, plain assignments, stage, hop and loop blocks and
four lanes, with the lane semantics of the x86 instructions the translation uses. Case files: "samples N", "in NAME SAMPLE TYPE V0 V1 V2 V3", a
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
    """A computed value: a type and four lanes; x87 marks the power sequence, reg a
    value that the translation holds in a register (a variable, a named constant or
    a power result sits in memory). Placement decides two things: the sign of a
    negated zero, and a comparison with NaN whose operands were exchanged."""

    def __init__(self, t, lanes, x87=False, reg=True):
        self.type = t
        self.lanes = lanes.astype(DTYPES[t], copy=False) if lanes.dtype != DTYPES[t] else lanes
        self.x87 = x87
        self.reg = reg


class Const:
    def __init__(self, v):
        self.value = v


def narrow_constant(c, t):
    """A constant turned into a named constant of the type."""
    v = c.value
    if t == FLOAT:
        with np.errstate(all="ignore"):
            return Value(FLOAT, np.full(4, np.float64(v).astype(np.float32), dtype=np.float32), reg=False)
    if t == DOUBLE:
        return Value(DOUBLE, np.full(4, v, dtype=np.float64), reg=False)
    if t == BOOL:
        return Value(BOOL, np.full(4, 0xFFFFFFFF if (v != 0 or math.isnan(v)) else 0, dtype=np.uint32), reg=False)
    return Value(INT, np.full(4, to_int32(v), dtype=np.int32), reg=False)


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
                     else value.lanes, value.x87, value.reg)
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
    if out.dtype != DTYPES[t] and out.dtype.itemsize == np.dtype(DTYPES[t]).itemsize:
        out = out.view(DTYPES[t])  # a bitwise cast keeps the pattern under the new type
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


def destination_nan(result, first, second):
    """x86 arithmetic on two NaNs gives the destination's (the first operand's) quieted."""
    both = np.isnan(first) & np.isnan(second)
    if not both.any():
        return result
    bits = np.uint64 if first.dtype == np.float64 else np.uint32
    quiet = bits(1 << (51 if bits is np.uint64 else 22))
    return np.where(both, (first.view(bits) | quiet).view(first.dtype), result)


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
        if op in "+*":
            # A variable left with a register right is computed exchanged, into the
            # register: with a NaN on both sides, the right one's comes out.
            first, second = (b, a) if not left.reg and right.reg else (a, b)
            return Value(t, destination_nan(first + second if op == "+" else first * second, first, second), x87)
        if op == "-":
            return Value(t, destination_nan(a - b, a, b), x87)
        if op == "/":
            return Value(t, destination_nan(a / b, a, b), x87)
        if op == "%":
            q = (a / b)
            q = cvtt32(q).astype(DTYPES[t])
            return Value(t, a - q * b, x87)
        if op == "^":
            r = [real_power(float(x), float(y)) for x, y in zip(a, b)]
            return Value(t, np.array(r, dtype=np.float64).astype(DTYPES[t]), True, reg=False)
    raise Unsupported(op)


ALL_BITS = from_dbits(0xFFFFFFFFFFFFFFFF)
COMPARISONS = {"==": lambda a, b: a == b, "<": lambda a, b: a < b, "<=": lambda a, b: a <= b,
               "!=": lambda a, b: a != b, ">=": lambda a, b: a >= b, ">": lambda a, b: a > b}


def compare(op, left, right):
    """A lane mask: all bits where the comparison holds. With a NaN only != holds."""
    test = COMPARISONS[op]
    if isinstance(left, Const) and isinstance(right, Const):
        return Const(ALL_BITS if test(left.value, right.value) else 0.0)
    left, right = harmonise(left, right, False)
    t = left.type
    x87 = left.x87 or right.x87
    with np.errstate(all="ignore"):
        holds = test(left.lanes, right.lanes)
    if t in (FLOAT, DOUBLE):
        # The x86 predicates: not-equal, not-less and not-less-or-equal hold with a
        # NaN. A variable left with a register right compares exchanged: 1 <-> 6, 2 <-> 5.
        code = {"==": 0, "<": 1, "<=": 2, "!=": 4, ">=": 5, ">": 6}[op]
        if not left.reg and right.reg:
            code = {1: 6, 2: 5, 5: 2, 6: 1}.get(code, code)
        unordered = np.isnan(left.lanes) | np.isnan(right.lanes)
        holds = np.where(unordered, code in (4, 5, 6), holds)
    if t == DOUBLE:
        return Value(DOUBLE, np.where(holds, np.uint64(0xFFFFFFFFFFFFFFFF), np.uint64(0)).view(np.float64), x87)
    if t == FLOAT:
        return Value(FLOAT, np.where(holds, np.uint32(0xFFFFFFFF), np.uint32(0)).view(np.float32), x87)
    if t == INT:
        return Value(INT, np.where(holds, -1, 0).astype(np.int32), x87)
    raise Unsupported("comparison type")


def unary_op(op, value):
    if isinstance(value, Const):
        b = dbits(value.value)
        return Const(from_dbits(~b if op == "~" else b ^ (1 << 63)))
    t = value.type
    if t == BOOL:
        zero = as_float_view(value.lanes) == 0
        return Value(BOOL, np.where(zero, 0xFFFFFFFF, 0).astype(np.uint32), value.x87)
    view = np.uint64 if t == DOUBLE else np.uint32
    bits = value.lanes.view(view)
    if op == "~":
        return Value(t, (~bits).view(DTYPES[t]), value.x87)
    if t == INT:
        return Value(INT, np.array([wrap32(-int(v)) for v in value.lanes], dtype=np.int32), value.x87)
    # A register operand has its sign flipped; a variable one becomes 0 - x.
    if not value.reg:
        with np.errstate(all="ignore"):
            return Value(t, (np.zeros(4, dtype=DTYPES[t]) - value.lanes).astype(DTYPES[t]), value.x87)
    sign = np.uint64(1 << 63) if t == DOUBLE else np.uint32(1 << 31)
    return Value(t, (bits ^ sign).view(DTYPES[t]), value.x87)


def conditional(c, a, b, target_type):
    """c ? a : b as a bitwise blend of c's lane mask."""
    if isinstance(c, Const) and isinstance(a, Const) and isinstance(b, Const):
        cb = dbits(c.value)
        return Const(from_dbits((cb & dbits(a.value)) | (~cb & dbits(b.value))))
    if isinstance(a, Const) and isinstance(b, Const):
        b = narrow_constant(b, target_type)
    a, b = harmonise(a, b, False)
    t = a.type
    if isinstance(c, Const):
        c = narrow_constant(c, t)
    else:
        c = cast(c, t, True)
    view = np.uint64 if t == DOUBLE else np.uint32
    cm, am, bm = c.lanes.view(view), a.lanes.view(view), b.lanes.view(view)
    return Value(t, ((cm & am) | (~cm & bm)).view(DTYPES[t]), c.x87 or a.x87 or b.x87)


# ---- Built-in functions --------------------------------------------------------------------

def _sine_table():
    i = np.arange(65536, dtype=np.float64)
    return np.sin(2 * math.pi * i / 65536).astype(np.float32)


SINE = _sine_table()
EXP_BASE = float(np.float32(2.71828183))
ONE_ARGUMENT = {"abs", "sign", "exp", "sqrt", "log10", "log2", "ln", "rndint", "round", "int", "trunc", "floor",
                "ceil", "float", "double", "bool", "sin1", "cos1", "tan1"}


def round_half_away(v):
    if math.isnan(v) or math.isinf(v):
        return v
    return math.copysign(math.floor(abs(v) + 0.5), v)


def c_log(v, base):
    if math.isnan(v):
        return v
    if v < 0:
        return DEFAULT_NAN
    if v == 0:
        return -math.inf
    if math.isinf(v):
        return v
    return math.log10(v) if base == 10 else math.log2(v) if base == 2 else math.log(v)


def fold_function(name, v):
    if name == "abs":
        return from_dbits(dbits(v) & 0x7FFFFFFFFFFFFFFF)
    if name == "sign":
        return -1.0 if dbits(v) >> 63 else 1.0
    if name == "sqrt":
        return math.sqrt(v) if v >= 0 else (v if math.isnan(v) else DEFAULT_NAN)
    if name == "exp":
        try:
            return math.exp(v)
        except OverflowError:
            return math.inf
    if name in ("log10", "log2", "ln"):
        return c_log(v, {"log10": 10, "log2": 2, "ln": 0}[name])
    if name in ("rndint", "round"):
        return round_half_away(v)
    if name in ("int", "trunc"):
        return v if math.isnan(v) or math.isinf(v) else float(math.trunc(v))
    if name == "floor":
        return v if math.isnan(v) or math.isinf(v) else float(math.floor(v))
    if name == "ceil":
        return v if math.isnan(v) or math.isinf(v) else float(math.ceil(v))
    if name in ("float", "double"):
        return v
    if name == "bool":
        return ALL_BITS if v != 0 or math.isnan(v) else 0.0
    if math.isinf(v) or math.isnan(v):
        return DEFAULT_NAN if not math.isnan(v) else v
    turn = 2 * math.pi * v
    if math.isinf(turn):
        return DEFAULT_NAN
    return math.sin(turn) if name == "sin1" else math.cos(turn) if name == "cos1" else math.tan(turn)


def cvt_nearest32(values):
    """cvtps2dq / cvtpd2dq: round half to even; NaN and out of range give INT_MIN."""
    out = []
    for x in values:
        x = float(x)
        if not (x > -2147483648.5 and x < 2147483647.5):
            out.append(INT_MIN)
            continue
        r = round(x)  # Python rounds halves to even
        out.append(r if -2147483648 <= r <= 2147483647 else INT_MIN)
    return np.array(out, dtype=np.int32)


def table_lookup(lanes, cosine):
    with np.errstate(all="ignore"):
        x = lanes.astype(np.float32) * np.float32(65536)
        if cosine:
            x = (x + np.float32(16384)).astype(np.float32)
    index = cvtt32(x).view(np.uint32) & 0xFFFF
    return SINE[index.astype(np.int64)].copy()


def x87_exp(x):
    x = float(x)
    if math.isnan(x) or math.isinf(x):
        return DEFAULT_NAN
    try:
        return EXP_BASE ** x
    except OverflowError:
        return math.inf


def function(name, args, target_type):
    if name in ("max", "min"):
        left, right = args
        if isinstance(left, Const) and isinstance(right, Const):
            a, b = left.value, right.value
            unordered = math.isnan(a) or math.isnan(b)
            first = (b <= a or unordered) if name == "max" else (a <= b or unordered)
            return Const(a if first else b)
        left, right = harmonise(left, right, False)
        t = left.type
        x87 = left.x87 or right.x87
        if t == INT:
            a, b = left.lanes, right.lanes
            return Value(INT, np.maximum(a, b) if name == "max" else np.minimum(a, b), x87)
        # maxps d,s gives d where d > s, else s (so s for NaN and equal zeros); the
        # destination is the first argument only when it is in a register.
        d, src = (left, right) if left.reg else (right, left)
        with np.errstate(all="ignore"):
            pick = d.lanes > src.lanes if name == "max" else d.lanes < src.lanes
        return Value(t, np.where(pick, d.lanes, src.lanes).astype(DTYPES[t]), x87)
    (x,) = args
    if isinstance(x, Const):
        return Const(fold_function(name, x.value))
    t = x.type
    with np.errstate(all="ignore"):
        if name == "abs":
            if t == INT:
                return Value(INT, np.array([wrap32(abs(int(v))) for v in x.lanes], dtype=np.int32), x.x87)
            view = np.uint64 if t == DOUBLE else np.uint32
            mask = view(0x7FFFFFFFFFFFFFFF) if t == DOUBLE else view(0x7FFFFFFF)
            return Value(t, (x.lanes.view(view) & mask).view(DTYPES[t]), x.x87)
        if name == "sign":
            if t == INT:
                return Value(INT, np.where(x.lanes < 0, -1, 1).astype(np.int32), x.x87)
            if t == DOUBLE:
                b = (x.lanes.view(np.uint64) & np.uint64(1 << 63)) | np.uint64(dbits(1.0))
                return Value(DOUBLE, b.view(np.float64), x.x87)
            b = (x.lanes.view(np.uint32) & np.uint32(0x80000000)) | np.uint32(0x3F800000)
            return Value(t, b.view(DTYPES[t]), x.x87)
        if name == "sqrt":
            if t == INT:
                x = cast(x, FLOAT, False)
                t = FLOAT
            if t == DOUBLE:
                return Value(DOUBLE, np.sqrt(x.lanes), x.x87)
            return Value(t, np.sqrt(x.lanes.view(np.float32)).view(DTYPES[t]), x.x87)
        if name in ("int", "trunc"):
            return x if t == INT else cast(x, INT, False)
        if name == "float":
            return x if t == FLOAT else cast(x, FLOAT, False)
        if name == "double":
            return x if t == DOUBLE else cast(x, DOUBLE, False)
        if name == "bool":
            return x if t == BOOL else cast(x, BOOL, False)
        if name in ("rndint", "round"):
            if t == INT:
                return x
            if t == BOOL:
                return cast(x, INT, False)
            return Value(INT, cvt_nearest32(x.lanes), x.x87)
        if name in ("floor", "ceil"):
            if t == INT:
                return x
            if t == BOOL:
                return cast(x, INT, False)
            f = cvtt32(x.lanes)
            back = f.astype(DTYPES[t])
            unordered = np.isnan(x.lanes)
            # Floor: cmpgt (not less or equal) holds with NaN; Ceil: cmplt does not.
            if name == "floor":
                adjust = np.where((back > x.lanes) | unordered, -1, 0)
            else:
                adjust = np.where(back < x.lanes, 1, 0)
            return Value(INT, np.array([wrap32(int(a) + int(b)) for a, b in zip(f, adjust)], dtype=np.int32), x.x87)
        x = cast(x, FLOAT, False)
        if name in ("log10", "log2", "ln"):
            base = {"log10": 10, "log2": 2, "ln": 0}[name]
            r = [c_log(float(v), base) for v in x.lanes]
            return Value(FLOAT, np.array(r, dtype=np.float64).astype(np.float32), True)
        if name == "exp":
            r = [x87_exp(v) for v in x.lanes]
            return Value(FLOAT, np.array(r, dtype=np.float64).astype(np.float32), True)
        if name in ("sin1", "cos1"):
            return Value(FLOAT, table_lookup(x.lanes, name == "cos1"), x.x87)
        if name == "tan1":
            return Value(FLOAT, table_lookup(x.lanes, False) / table_lookup(x.lanes, True), x.x87)
    raise Unsupported(name)


def x87_copy(lanes):
    """Doubles moved through the x87 unit (dfld, dfstp): a signaling NaN comes out quiet."""
    bits = lanes.view(np.uint64).copy()
    nan = np.isnan(lanes)
    bits[nan] |= np.uint64(0x0008000000000000)
    return bits.view(np.float64)


def select_lanes(value, flags, broadcast):
    """An operand's broadcast channel, then its channel list: the other lanes read +0."""
    lanes = value.lanes.copy()
    if broadcast is not None:
        lanes[:] = lanes[broadcast]
    if flags is not None:
        for k in range(4):
            if not flags[k]:
                lanes.view(np.uint64 if value.type == DOUBLE else np.uint32)[k] = 0
    return Value(value.type, lanes, value.x87, reg=True)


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
        (("<", "c<"), ("<=", "c<="), (">", "c>"), (">=", "c>="), ("==", "c=="), ("!=", "c!="),
         ("&", "&"), ("|", "|"), ("~", "~")),
        (("%", "%"), ("*", "*"), ("/", "/")),
        (("^", "^"),),
    ]

    def __init__(self, tokens, compatibility):
        self.tokens = tokens
        self.i = 0
        self.compatibility = compatibility
        self.arrays = set()

    def selection(self):
        """An optional channel list in braces, then an optional broadcast channel."""
        flags = broadcast = None
        if self.peek()[1] == "{":
            self.take()
            flags = [False] * 4
            while True:
                flags[int(self.take())] = True
                if self.take() == "}":
                    break
            if all(flags):
                flags = None
        if self.peek()[1] == "(" and self.peek(1)[0] == "real" and self.peek(2)[1] == ")":
            self.take()
            broadcast = int(self.take())
            self.take(")")
        return flags, broadcast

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
        if level == 0:
            node = self.expression(1)
            while self.peek()[1] == "?":
                self.take()
                a = self.expression(1)
                self.take(":")
                node = ("select", node, a, self.expression(1))
            return node
        level -= 1
        if level == len(self.LEVELS):
            return self.unary()
        node = self.expression(level + 2)
        while True:
            _, value = self.peek()
            match = [code for token, code in self.LEVELS[level] if token == value]
            if not match:
                return node
            self.take()
            right = self.expression(level + 2)
            code = match[0]
            node = ("cmp", code[1:], node, right) if code.startswith("c") else ("bin", code, node, right)

    def unary(self):
        kind, value = self.peek()
        if value in ("-", "+") and self.adjacent() and self.peek(1)[0] == "real":
            self.take()
            literal = self.take()
            return ("const", float(np.float32(float(value + literal))))
        if value in ("-", "!", "~"):
            self.take()
            return ("unary", "-" if value == "-" else "~", self.unary())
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
            if value in ("pow", "max", "min") and self.peek(1)[1] == "(":
                self.take()
                self.take("(")
                a = self.expression()
                self.take(",")
                b = self.expression()
                self.take(")")
                return ("bin", "^", a, b) if value == "pow" else ("call", value, a, b)
            if value in ONE_ARGUMENT and self.peek(1)[1] == "(":
                self.take()
                self.take("(")
                a = self.expression()
                self.take(")")
                return ("call", value, a)
            self.take()
            if value in self.arrays:
                self.take("[")
                index = self.expression()
                self.take("]")
                flags, broadcast = self.selection()
                return ("elem", value, index, flags, broadcast)
            flags, broadcast = self.selection()
            if flags is not None or broadcast is not None:
                return ("sel", value, flags, broadcast)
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
        self.arrays = {}
        self.types = {}
        self.outputs = []
        self.stages = {0: [], 1: [], 2: [], 3: []}
        self.target = None
        self.counter = 0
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
                p.take()
                size = p.take()
                size = int(size, 16) if size.startswith("0x") else int(size)
                p.take("]")
                p.arrays.add(name)
                self.arrays[name] = np.zeros((size, 4), dtype=DTYPES[t])
                if p.take() == ";":
                    return
                continue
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
                self.stages[stage].extend(self.block())
            else:
                self.stages[2].append(self.statement())

    def block(self):
        p = self.parser
        p.take("{")
        body = []
        while p.peek()[1] != "}":
            body.append(self.statement())
        p.take("}")
        return body

    def statement(self):
        p = self.parser
        if p.peek()[1] == "hop" and p.peek(1)[1] == "(":
            p.take()
            p.take("(")
            size = int(p.take())
            p.take(")")
            return ("hop", size, self.block())
        if p.peek()[1] == "loop" and p.peek(1)[1] == "(":
            p.take()
            p.take("(")
            kind, text = p.peek()
            count = None
            if kind in ("real", "hex") and p.peek(1)[1] == ")":
                literal = int(text, 16) if kind == "hex" else (int(text) if text.isdigit() else None)
                if literal is not None and 1 <= literal <= 32768:
                    count = literal
                    p.take()
            node = None if count is not None else p.expression()
            p.take(")")
            return ("loop", count, node, self.block())
        return ("assign",) + self.assignment()

    def assignment(self):
        p = self.parser
        target = p.take()
        index = None
        if target in p.arrays:
            p.take("[")
            index = p.expression()
            p.take("]")
        flags, broadcast = p.selection()
        op = p.take()
        if op != "=":
            if op not in "+-*/&|~%^" or p.take() != "=":
                raise Unsupported("assignment form")
        if p.peek()[1] == "=":
            raise Unsupported("assignment form")
        node = p.expression()
        p.take(";")
        return (target, index, flags, broadcast, op), node

    def evaluate(self, node):
        if node[0] == "const":
            return Const(node[1])
        if node[0] == "var":
            name = node[1]
            t = self.types.get(name, FLOAT)
            lanes = self.variables.get(name, zeros(t))
            return Value(t, lanes.copy(), getattr(self, "_x87", {}).get(name, False), reg=False)
        if node[0] == "cmp":
            return compare(node[1], self.evaluate(node[2]), self.evaluate(node[3]))
        if node[0] == "sel":
            name = node[1]
            t = self.types.get(name, FLOAT)
            lanes = self.variables.get(name, zeros(t))
            return select_lanes(Value(t, lanes.copy(), getattr(self, "_x87", {}).get(name, False)), node[2], node[3])
        if node[0] == "elem":
            return self.read_element(node)
        if node[0] == "call":
            return function(node[1], [self.evaluate(a) for a in node[2:]], None)
        if node[0] == "unary":
            return unary_op(node[1], self.evaluate(node[2]))
        if node[0] == "select":
            target_type = self.types.get(self.target, FLOAT) if self.target else FLOAT
            return conditional(self.evaluate(node[1]), self.evaluate(node[2]), self.evaluate(node[3]), target_type)
        return binary(node[1], self.evaluate(node[2]), self.evaluate(node[3]))

    def array_index(self, name, index):
        """The clamped index: an int for a constant, else one element number per lane."""
        size = len(self.arrays[name])
        m = float(size - 1)
        if isinstance(index, Const):
            v = index.value
            v = 0.0 if v < 0 else v
            v = m if v > m else v
            return int(math.trunc(v))
        if index.type != FLOAT:
            index = cast(index, FLOAT, False)
        bound = np.float32(m)
        if float(bound) > m:
            bound = np.nextafter(bound, np.float32(-np.inf))
        f = index.lanes.view(np.float32)
        with np.errstate(all="ignore"):
            f = np.where(np.isnan(f) | (f < 0) | (f == 0), np.float32(0), f)  # maxps keeps 0 for NaN
            f = np.where(f > bound, bound, f)
        return [int(v) for v in cvtt32(f)]

    def read_element(self, node):
        _, name, index_node, flags, broadcast = node
        t = self.types.get(name, FLOAT)
        index = self.array_index(name, self.evaluate(index_node))
        array = self.arrays[name]
        if isinstance(index, int):
            return select_lanes(Value(t, array[index].copy()), flags, broadcast)
        lanes = zeros(t)
        for k in range(4):
            if flags is None or flags[k]:
                lanes[k] = array[index[k], broadcast if broadcast is not None else k]
        if t == DOUBLE:
            lanes = x87_copy(lanes)
        return Value(t, lanes, reg=False)

    def loop_count(self, node):
        """Lane 0's low 32 bits read as a float, limited to 32768 and rounded to nearest."""
        self.target = None
        value = self.evaluate(node)
        if isinstance(value, Const):
            value = narrow_constant(value, FLOAT)
        x = float(value.lanes.view(np.float32)[0])
        x = 32768.0 if math.isnan(x) else min(x, 32768.0)
        if math.isinf(x):
            return 1
        return max(int(np.rint(x)), 1)

    def run_stage(self, stage):
        self.run_statements(self.stages[stage])

    def run_statements(self, statements):
        for statement in statements:
            if statement[0] == "hop":
                if self.counter & (statement[1] - 1) == 0:
                    self.run_statements(statement[2])
                continue
            if statement[0] == "loop":
                count = statement[1] if statement[1] is not None else self.loop_count(statement[2])
                for _ in range(count):
                    self.run_statements(statement[3])
                continue
            _, (target, index_node, flags, broadcast, op), node = statement
            self.target = target
            t = self.types.get(target, FLOAT)
            index = None
            if index_node is not None:
                index = self.array_index(target, self.evaluate(index_node))
            value = self.evaluate(node)
            if target in self.arrays:
                array = self.arrays[target]
                if isinstance(index, int):
                    current = Value(t, array[index].copy(), reg=True)
                else:
                    # The current element of every channel, gathered into a named temporary.
                    current = Value(t, np.array([array[index[i], i] for i in range(4)], dtype=DTYPES[t]), reg=False)
                    if t == DOUBLE and op != "=":
                        current = Value(t, x87_copy(current.lanes), reg=False)
            else:
                lanes = self.variables.get(target, zeros(t))
                current = Value(t, lanes.copy(), getattr(self, "_x87", {}).get(target, False), reg=False)
            if op != "=":
                value = binary(op, current, value)
            if isinstance(value, Const):
                value = narrow_constant(value, t)
            value = cast(value, t, False)
            lanes = [i for i in range(4) if flags is None or flags[i]]
            # Double lanes go through the x87 unit when they are stored one by one.
            if t == DOUBLE and (flags is not None or broadcast is not None or
                                (target in self.arrays and not isinstance(index, int))):
                value = Value(t, x87_copy(value.lanes), value.x87)
            new = current.lanes.copy()
            for i in lanes:
                new[i] = value.lanes[broadcast if broadcast is not None else i]
            if target in self.arrays:
                array = self.arrays[target]
                if isinstance(index, int):
                    array[index] = new
                else:
                    for i in lanes:
                        array[index[i], i] = new[i]
            else:
                self.variables[target] = new.astype(DTYPES[t], copy=True)
                self.types[target] = t
                self.__dict__.setdefault("_x87", {})[target] = value.x87
            self.target = None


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
    program.counter = 0
    program.run_stage(0)
    for sample in range(samples):
        if sample:
            apply_inputs(program, inputs.get(sample, []))
        program.counter = sample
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
