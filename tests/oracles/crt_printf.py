#!/usr/bin/python3
"""Reference model of printf as the Windows x64 C runtime prints, for typed
arguments, and a generator of test cases.

Rules modelled (see docs/numbers.md):
- one padding rule for all conversions: blanks before the prefix (sign,
  "0x"), or with the '0' flag zeros between prefix and text, even for %s, %c,
  inf and nan; '-' pads after and wins over '0';
- integers take the size of the length modifier (l 32 bits, ll/I64/I/j/z/t 64,
  h 16, hh 8, none 32); precision gives the least digits and turns off '0';
  precision above 512 counts as 512; value 0 with precision 0 prints no digits;
  '#' with x/X gives "0x"/"0X" even for 0; '#' with o makes the first digit 0;
- floats: exponents have at least three digits; inf/nan print "inf", "nan"
  ("INF", "NAN" for upper-case conversions), nan without a sign;
- %p: 16 upper-case hex digits (8 for a 32-bit runtime: pointer bits 32);
- an argument of another kind converts by value; a conversion without an
  argument prints nothing; %n prints nothing and uses one argument.

Usage: crt_printf.py [POINTER_BITS]  -- 64 unless given; prints one case a line:
  hex(format) TAB arg... TAB hex(expected)
  where arg is i:<int32> L:<int64> u:<uint32> U:<uint64> d:<float.hex()> s:<hex bytes>
"""
import math
import itertools
import sys

MAX_PRECISION = 512
POINTER_BITS = 64


class Arg:
    def __init__(self, kind, value):
        self.kind = kind  # 'int', 'uint', 'float', 'str'
        self.value = value

    def as_int_bits(self):
        if self.kind in ("int", "uint"):
            return self.value & 0xFFFFFFFFFFFFFFFF
        if self.kind == "float":
            v = self.value
            if math.isnan(v) or not (-2.0 ** 63 <= v < 2.0 ** 63):
                return 1 << 63
            return int(v) & 0xFFFFFFFFFFFFFFFF
        return 0

    def as_float(self):
        if self.kind in ("int", "uint"):
            return float(self.value)
        if self.kind == "float":
            return self.value
        return 0.0


def pad(directive, prefix, text):
    fill = max(0, directive["width"] - len(prefix) - len(text))
    if directive["left"]:
        return prefix + text + " " * fill
    if directive["zero"]:
        return prefix + "0" * fill + text
    return " " * fill + prefix + text


def sign_prefix(directive, negative):
    if negative:
        return "-"
    if directive["plus"]:
        return "+"
    if directive["space"]:
        return " "
    return ""


def format_int(directive, conv, bits):
    size = directive["bits"]
    bits &= (1 << size) - 1
    signed = conv in "di"
    value = bits
    if signed and bits >= 1 << (size - 1):
        value = bits - (1 << size)
    precision = directive["precision"]
    zero = directive["zero"]
    if precision is None:
        precision = 1
    else:
        zero = False
        precision = min(precision, MAX_PRECISION)
    magnitude = abs(value)
    if conv == "o":
        digits = "%o" % magnitude
    elif conv in "xX":
        digits = "%x" % magnitude
    elif conv == "p":
        digits = "%X" % magnitude
    else:
        digits = "%d" % magnitude
    if conv == "X":
        digits = digits.upper()
    if magnitude == 0:
        digits = ""
    digits = digits.rjust(precision, "0")
    if conv == "o" and directive["alt"] and not digits.startswith("0"):
        digits = "0" + digits
    prefix = ""
    if signed:
        prefix = sign_prefix(directive, value < 0)
    elif directive["alt"] and conv == "x":
        prefix = "0x"
    elif directive["alt"] and conv in "Xp":
        prefix = "0X"
    return pad(dict(directive, zero=zero), prefix, digits)


def three_digit_exponent(text, letter):
    if letter not in text:
        return text
    mantissa, exponent = text.split(letter)
    sign, digits = exponent[0], exponent[1:]
    return mantissa + letter + sign + digits.rjust(3, "0")


def format_float(directive, conv, value):
    precision = directive["precision"]
    if precision is None:
        precision = 6
    elif precision == 0 and conv in "gG":
        precision = 1
    precision = min(precision, MAX_PRECISION)
    upper = conv.isupper()
    if math.isnan(value):
        return pad(directive, sign_prefix(directive, False), "NAN" if upper else "nan")
    negative = math.copysign(1.0, value) < 0
    if math.isinf(value):
        return pad(directive, sign_prefix(directive, negative), "INF" if upper else "inf")
    flags = "#" if directive["alt"] else ""
    text = ("%" + flags + "." + str(precision) + conv.lower()) % abs(value)
    text = three_digit_exponent(text, "e")
    if upper:
        text = text.upper()
    return pad(directive, sign_prefix(directive, negative), text)


def natural_text(arg):
    if arg.kind == "str":
        return arg.value.split(b"\0")[0].decode("latin-1")
    if arg.kind == "int":
        return str(arg.value)
    if arg.kind == "uint":
        return str(arg.value & 0xFFFFFFFFFFFFFFFF)
    return format_float(new_directive(), "g", arg.value)


def new_directive():
    return dict(left=False, plus=False, space=False, alt=False, zero=False, width=0, precision=None, bits=32)


def parse_length(fmt, i):
    two = fmt[i:i + 2]
    three = fmt[i:i + 3]
    if two == "hh":
        return 8, i + 2
    if two == "ll":
        return 64, i + 2
    if three == "I64":
        return 64, i + 3
    if three == "I32":
        return 32, i + 3
    c = fmt[i:i + 1]
    if c == "h":
        return 16, i + 1
    if c in ("l", "L", "w"):
        return 32, i + 1
    if c in ("I", "j", "z", "t"):
        return 64, i + 1
    return 32, i


def to_int32(arg):
    bits = arg.as_int_bits() & 0xFFFFFFFF
    return bits - (1 << 32) if bits >= 1 << 31 else bits


def crt_format(fmt, args):
    out = []
    queue = list(args)
    i = 0
    while i < len(fmt):
        c = fmt[i]
        i += 1
        if c != "%":
            out.append(c)
            continue
        directive = new_directive()
        while i < len(fmt) and fmt[i] in "-+ #0":
            key = {"-": "left", "+": "plus", " ": "space", "#": "alt", "0": "zero"}[fmt[i]]
            directive[key] = True
            i += 1
        if fmt[i:i + 1] == "*":
            i += 1
            if queue:
                width = to_int32(queue.pop(0))
                if width < 0:
                    directive["left"] = True
                    width = -width
                directive["width"] = width
        else:
            start = i
            while i < len(fmt) and fmt[i].isdigit():
                i += 1
            directive["width"] = int(fmt[start:i] or "0")
        if fmt[i:i + 1] == ".":
            i += 1
            if fmt[i:i + 1] == "*":
                i += 1
                precision = to_int32(queue.pop(0)) if queue else -1
                directive["precision"] = None if precision < 0 else precision
            else:
                start = i
                while i < len(fmt) and fmt[i].isdigit():
                    i += 1
                directive["precision"] = int(fmt[start:i] or "0")
        directive["bits"], i = parse_length(fmt, i)
        if i >= len(fmt):
            break
        conv = fmt[i]
        i += 1
        if conv in "diuoxXpeEfFgGcsn" and not queue:
            continue
        if conv in "diuoxX":
            out.append(format_int(directive, conv, queue.pop(0).as_int_bits()))
        elif conv == "p":
            directive["precision"] = POINTER_BITS // 4
            directive["bits"] = POINTER_BITS
            out.append(format_int(directive, "p", queue.pop(0).as_int_bits()))
        elif conv in "eEfFgG":
            out.append(format_float(directive, conv, queue.pop(0).as_float()))
        elif conv == "c":
            out.append(pad(directive, "", chr(queue.pop(0).as_int_bits() & 0xFF)))
        elif conv == "s":
            text = natural_text(queue.pop(0))
            if directive["precision"] is not None:
                text = text[:directive["precision"]]
            out.append(pad(directive, "", text))
        elif conv == "n":
            queue.pop(0)
        else:
            out.append(conv)
    return "".join(out).encode("latin-1")


def encode_arg(arg):
    if arg.kind == "float":
        return "d:" + arg.value.hex()
    if arg.kind == "str":
        return "s:" + arg.value.hex()
    if arg.kind == "int":
        return ("i:" if -2 ** 31 <= arg.value < 2 ** 31 else "L:") + str(arg.value)
    return ("u:" if arg.value < 2 ** 32 else "U:") + str(arg.value)


def cases():
    ints = [Arg("int", v) for v in (0, 1, -1, 42, -255, 65535, 2147483647, -2147483648,
                                    2 ** 32 + 5, -2 ** 63, 2 ** 63 - 1)]
    ints += [Arg("uint", v) for v in (4294967295, 2 ** 64 - 1)]
    for flags, width, precision, length, conv in itertools.product(
            ["", "-", "+", " ", "#", "0", "-0", "+0", "#0", " +"], ["", "1", "12"], ["", ".0", ".3", ".20"],
            ["", "hh", "h", "l", "ll", "I64", "I32", "I"], "diuoxX"):
        fmt = "%" + flags + width + precision + length + conv
        for arg in ints:
            yield fmt, [arg]

    floats = [Arg("float", v) for v in (0.0, -0.0, 1.0, -1.5, 0.5, 2.5, 1e20, 1e-5, 12345.678, 123456789.0,
                                        1e-300, 5e-324, 1.7976931348623157e308, 0.1, 9.9999999, 1.234e-5,
                                        999999.5, 0.000123456, math.inf, -math.inf, math.nan)]
    for flags, width, precision, conv in itertools.product(
            ["", "-", "+", " ", "#", "0", "+0", "-#", "#0"], ["", "1", "14"], ["", ".0", ".1", ".3", ".10", ".17"],
            "eEfFgG"):
        fmt = "%" + flags + width + precision + conv
        for arg in floats:
            yield fmt, [arg]

    texts = [Arg("str", v) for v in (b"", b"abc", b"hello world", b"caf\xe9")]
    for flags, width, precision in itertools.product(["", "-", "0", "-0"], ["", "2", "8"], ["", ".0", ".2", ".20"]):
        for arg in texts:
            yield "%" + flags + width + precision + "s", [arg]
        yield "%" + flags + width + "c", [Arg("int", 65)]

    mixed = [
        ("%d", [Arg("float", 3.7)]), ("%d", [Arg("float", -3.7)]), ("%u", [Arg("float", 3e9)]),
        ("%d", [Arg("float", math.nan)]), ("%lld", [Arg("float", 1e30)]), ("%f", [Arg("int", 5)]),
        ("%g", [Arg("uint", 2 ** 64 - 1)]), ("%s", [Arg("int", -12)]), ("%s", [Arg("float", 0.1)]),
        ("%x", [Arg("str", b"text")]), ("%e", [Arg("str", b"1.5")]), ("%p", [Arg("uint", 0x1234ABCD)]),
        ("%#p", [Arg("uint", 255)]), ("%20p", [Arg("int", -1)]), ("%d %d", [Arg("int", 5)]),
        ("%*d|%-*d", [Arg("int", 6), Arg("int", 42), Arg("int", -6), Arg("int", 7)]),
        ("%.*f", [Arg("int", 2), Arg("float", 3.14159)]), ("%.*f", [Arg("int", -2), Arg("float", 3.14159)]),
        ("%n%d", [Arg("int", 1), Arg("int", 2)]), ("%5%|%y|%", [Arg("int", 1)]),
        ("%s-%d", [Arg("str", b"pin"), Arg("int", 3)]), ("%.8g", [Arg("float", 1 / 3)]),
        ("%c%c%c", [Arg("int", 0x141), Arg("int", ord("b"))]), ("%.600d", [Arg("int", 7)]),
        ("%.600f", [Arg("float", 1.0)]), ("%5.1000e", [Arg("float", 0.1)]),
    ]
    for fmt, args in mixed:
        yield fmt, args


def main():
    global POINTER_BITS
    if len(sys.argv) > 1:
        POINTER_BITS = int(sys.argv[1])
    out = sys.stdout
    for fmt, args in cases():
        expected = crt_format(fmt, args)
        fields = [fmt.encode("latin-1").hex()] + [encode_arg(a) for a in args] + [expected.hex()]
        out.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
