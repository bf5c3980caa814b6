#!/usr/bin/env python3
"""Coroutine forms GCC 12 mis-compiles, kept out of the tree.

- `co_return co_await ...`: name the awaited task, then return its value.
- a temporary inside a co_await expression (a braced value, a string literal macro, a lambda):
  name it first.
- `co_return` inside a `try` block: keep the result in a variable, return after the try.
"""
import re
import subprocess
import sys

TEMPORARY = re.compile(r'QStringLiteral|QLatin1String|QByteArrayLiteral|\bu"|\{|\[[^\]]*\]\s*(\(|\{|mutable)')


def blank_comments_and_strings(src):
    """The source with comments and the insides of literals blanked, offsets and lines kept."""
    out = []
    i, n = 0, len(src)
    while i < n:
        if src.startswith('//', i):
            j = src.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif src.startswith('/*', i):
            j = src.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', src[i:j]))
            i = j
        elif src[i] == '"' or (src[i] == "'" and not (i > 0 and src[i - 1].isalnum())):
            quote = src[i]
            j = i + 1
            while j < n and src[j] != quote:
                j += 2 if src[j] == '\\' else 1
            out.append(quote + re.sub(r'[^\n]', ' ', src[i + 1:j]) + quote)
            i = j + 1
        else:
            out.append(src[i])
            i += 1
    return ''.join(out)


def awaited_expression(src, start):
    depth = 0
    j = start
    while j < len(src):
        ch = src[j]
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            if depth == 0:
                break
            depth -= 1
        elif ch in ';,' and depth == 0:
            break
        j += 1
    return src[start:j]


def block_end(src, start):
    depth = 1
    j = start
    while j < len(src) and depth:
        if src[j] == '{':
            depth += 1
        elif src[j] == '}':
            depth -= 1
        j += 1
    return j


def main():
    files = subprocess.check_output(
        ['git', 'ls-files', '-co', '--exclude-standard', '--', 'src/*.cpp', 'src/*.h',
         'tests/*.cpp', 'tests/*.h'], text=True).split()
    found = []
    for path in files:
        with open(path, encoding='utf-8', errors='replace') as f:
            src = blank_comments_and_strings(f.read())

        def line_of(offset):
            return src.count('\n', 0, offset) + 1

        for m in re.finditer(r'\bco_await\b', src):
            if re.search(r'\bco_return\s*$', src[max(0, m.start() - 40):m.start()]):
                found.append((path, line_of(m.start()), 'co_return co_await: name the task first'))
            expr = awaited_expression(src, m.end())
            if TEMPORARY.search(expr):
                found.append((path, line_of(m.start()),
                              'a temporary inside co_await: name it first: ' +
                              ' '.join(expr.split())[:70]))
        for m in re.finditer(r'\btry\s*\{', src):
            body_start = m.end()
            body = src[body_start:block_end(src, body_start)]
            for r in re.finditer(r'\bco_return\b', body):
                found.append((path, line_of(body_start + r.start()),
                              'co_return inside a try block: return after the try'))
    for path, line, what in found:
        print(f'{path}:{line}: {what}', file=sys.stderr)
    if found:
        print('coroutine forms GCC 12 mis-compiles (README, notes for developers)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
