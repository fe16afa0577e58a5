#!/usr/bin/env python3
"""Validates run records or progress events against a JSON Schema.

validate.py SCHEMA FILE...  A file ending in .jsonl (or .jsonl-like: one
object per line) is read line by line; any other is one JSON document.
Prints each error and exits 1 when there is any, 0 otherwise.
"""
import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    validator = jsonschema.Draft202012Validator(schema)
    errors = 0
    for path in sys.argv[2:]:
        text = open(path, encoding="utf-8").read()
        if path.endswith("l"):
            docs = []
            for n, line in enumerate(text.split("\n")):
                if line == "" and n == len(text.split("\n")) - 1:
                    continue
                try:
                    docs.append(json.loads(line))
                except ValueError as e:
                    print(f"{path}:{n + 1}: not JSON: {e}")
                    errors += 1
        else:
            docs = [json.loads(text)]
        for n, doc in enumerate(docs):
            for e in validator.iter_errors(doc):
                print(f"{path}[{n}] {list(e.absolute_path)}: {e.message[:300]}")
                errors += 1
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
