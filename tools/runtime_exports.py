"""Writes the module-definition file of python310.dll: every function and
data item that the runtime's 3.10 headers declare exported (PyAPI_FUNC,
PyAPI_DATA), as a Windows x64 build sees them. The headers are run through
the cross compiler's preprocessor with the Windows configuration, so only
the declarations that build sees count; there each one carries the
dllimport attribute, which is what is looked for. Data items are marked
DATA: the import library then offers them only through their import slots,
as dllimport code reads them.

    python tools/runtime_exports.py <cross compiler> <include dir> <out.def> <source folder>...

The headers read are Python.h and every runtime header (cpython/ and
internal/ ones through them) that the sources under the folders include.
"""

import os
import re
import subprocess
import sys

ATTRIBUTE = re.compile(r"__attribute__\s*\(\(")
TOKEN = re.compile(r"[A-Za-z_]\w*|\S")


def strip_attributes(text):
    """The text without its __attribute__((...)) groups."""
    out = []
    i = 0
    while True:
        m = ATTRIBUTE.search(text, i)
        if m is None:
            out.append(text[i:])
            return "".join(out)
        out.append(text[i:m.start()])
        depth = 2
        j = m.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(text[j], 0)
            j += 1
        i = j


def runtime_text(text, include):
    """The parts of a preprocessed unit (with its line markers) that come
    from the runtime's headers: the system headers they include declare
    imports of their own."""
    parts = []
    keep = False
    for line in text.splitlines():
        marker = re.match(r'# \d+ "([^"]*)"', line)
        if marker:
            keep = os.path.abspath(marker.group(1)).startswith(include + os.sep)
        elif keep:
            parts.append(line)
    return "\n".join(parts)


def declarations(text):
    """Each exported declaration: from its dllimport attribute to its ';'."""
    for m in re.finditer(r"__attribute__\s*\(\(\s*dllimport\s*\)\)", text):
        depth = 0
        end = m.end()
        while depth or text[end] != ";":
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield text[m.end():end + 1]


def declared(declaration):
    """The name a declaration declares, and whether it is a function: the
    first identifier followed by its parameters, an array bound, the
    parenthesis closing a pointer's declarator, or the end. A few 3.10
    headers declare functions with PyAPI_DATA: the declarator decides."""
    tokens = TOKEN.findall(strip_attributes(declaration)) + [";"]
    for token, following, after in zip(tokens, tokens[1:], tokens[2:]):
        grouping = following == "(" and after == "*"  # int (*hook)(void): a pointer
        if re.match(r"[A-Za-z_]", token) and following in ("(", "[", ")", ";", ",") and not grouping:
            return token, following == "("
    raise ValueError(f"no name in: {' '.join(declaration.split())}")


def exports(text):
    """The names of the functions and of the data items."""
    functions, data = set(), set()
    for declaration in declarations(text):
        name, is_function = declared(declaration)
        (functions if is_function else data).add(name)
    return functions, data


def included_headers(include, folders):
    """The runtime's headers that the sources under the folders include."""
    found = set()
    for folder in folders:
        for base, _, files in os.walk(folder):
            for name in files:
                if name.endswith((".c", ".cpp", ".hpp", ".h")):
                    with open(os.path.join(base, name), encoding="utf-8") as f:
                        for header in re.findall(r"^\s*#\s*include\s*<([^>]+)>", f.read(), re.M):
                            if os.path.isfile(os.path.join(include, header)):
                                found.add(header)
    return sorted(found)


def main():
    compiler, include, out, *folders = sys.argv[1:]
    include = os.path.abspath(include)
    # Python.h first, as every source includes it; the internal headers need
    # the build-core setting that the frame's C file makes.
    headers = ["Python.h"] + [h for h in included_headers(include, folders) if h != "Python.h"]
    unit = "#define Py_BUILD_CORE_MODULE 1\n" + "".join(f"#include <{h}>\n" for h in headers)
    text = subprocess.run([compiler, "-E", "-x", "c", "-I", include, "-"], input=unit,
                          capture_output=True, text=True, check=True).stdout
    functions, data = exports(runtime_text(text, include))
    with open(out, "w") as f:
        f.write("LIBRARY python310.dll\nEXPORTS\n")
        for name in sorted(functions):
            f.write(f"    {name}\n")
        for name in sorted(data):
            f.write(f"    {name} DATA\n")
    print(f"{out}: {len(functions)} functions and {len(data)} data items declared by {', '.join(headers)}")


if __name__ == "__main__":
    main()
