#!/usr/bin/python3
# Checks values against the schemas of the served OpenAPI description with the jsonschema
# package (JSON Schema 2020-12, the dialect of OpenAPI 3.1). The first line on standard input
# is the description; each further line is {"schema": ..., "value": ..., "at": "..."}, and each
# answer one line: a JSON list of what does not fit, empty when the value fits.
import json
import sys

from jsonschema import Draft202012Validator, RefResolver


def main():
    source = sys.stdin.buffer
    sink = sys.stdout.buffer
    document = json.loads(source.readline())
    resolver = RefResolver.from_schema(document)
    validators = {}
    for line in source:
        request = json.loads(line)
        key = json.dumps(request["schema"], sort_keys=True)
        validator = validators.get(key)
        if validator is None:
            Draft202012Validator.check_schema(request["schema"])
            validator = Draft202012Validator(request["schema"], resolver=resolver)
            validators[key] = validator
        at = request.get("at", "$")
        problems = []
        for error in sorted(validator.iter_errors(request["value"]), key=lambda e: list(map(str, e.absolute_path))):
            where = at + error.json_path[1:]
            problems.append(where + ": " + error.message[:300])
        sink.write(json.dumps(problems).encode("ascii") + b"\n")
        sink.flush()


if __name__ == "__main__":
    main()
