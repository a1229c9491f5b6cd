# The Python package's lint and types: flake8 (.flake8) over its sources, the benchmark and
# study scripts and the docs runner; then one run of
# mypy --strict (pyproject.toml) over the package with the extension's stubs, which checks every
# call into the extension against them, and over two programs of a user: one over the whole
# public API, with every result of the type it states, must pass; one of wrong calls must fail on
# each line marked "refused" and on no other. 85-python checks the stubs against the built
# extension itself.
set -euo pipefail
/usr/bin/python3 -m flake8 python setup.py bench tools/doc_blocks.py examples
typing=python/tests/typing
if report=$(/usr/bin/python3 -m mypy --strict python/sobol_points "$typing/typed_use.py" \
    "$typing/wrong_types.py"); then
    echo "python-lint: mypy --strict passes $typing/wrong_types.py, whose calls are wrong"
    exit 1
fi
marked=$(grep -n '# refused$' "$typing/wrong_types.py" | sed "s|^\([0-9]*\):.*|$typing/wrong_types.py:\1|")
reported=$(grep -oE '^[^:]+:[0-9]+: error' <<<"$report" | sed 's/: error$//' | sort -t: -k1,1 -k2,2n -u)
if [[ "$marked" != "$reported" ]]; then
    echo "python-lint: mypy --strict must report exactly the lines marked \"refused\" of" \
        "$typing/wrong_types.py; it reported:"
    echo "$report"
    exit 1
fi
echo "python-lint: the package and $typing/typed_use.py pass mypy --strict;" \
    "the $(wc -l <<<"$marked") wrong calls of $typing/wrong_types.py are refused"
