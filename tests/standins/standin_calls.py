"""Reading the stand-ins' call log from Python tests (pyodbc, isql drivers).

A line is tab-separated: the function, then "key=value" fields; tabs,
newlines, carriage returns and backslashes inside them are written \\t, \\n,
\\r and \\\\ (tests/standins/README.md). Import it from a test with

    sys.path.insert(0, os.path.join(<project>, "tests", "standins"))
    from standin_calls import read_calls
"""

_ESCAPES = {"t": "\t", "n": "\n", "r": "\r"}


def _unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            i += 1
            out.append(_ESCAPES.get(text[i], text[i]))
        else:
            out.append(c)
        i += 1
    return "".join(out)


class Call:
    """One logged call: its function and its fields, in order."""

    def __init__(self, function, fields):
        self.function = function
        self.fields = fields  # [(key, value), ...]

    def arg(self, key, default=""):
        """The value of the first field of that key."""
        for k, v in self.fields:
            if k == key:
                return v
        return default

    def __repr__(self):
        return "Call(%r, %r)" % (self.function, self.fields)


def parse_line(line):
    """A Call from one line; ValueError for a line that is not one."""
    line = line.rstrip("\n")
    function, *fields = line.split("\t")
    if not function:
        raise ValueError("a call log line without a function: %r" % line)
    parsed = []
    for field in fields:
        if "=" not in field:
            raise ValueError("a call log field without '=': %r" % field)
        key, value = field.split("=", 1)
        parsed.append((_unescape(key), _unescape(value)))
    return Call(_unescape(function), parsed)


def read_calls(path):
    """Every call in a log file, in order ([] when the file is missing)."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="\n") as log:
            return [parse_line(line) for line in log if line != "\n"]
    except FileNotFoundError:
        return []


def functions(path):
    """The function names of a log file, in order."""
    return [call.function for call in read_calls(path)]
