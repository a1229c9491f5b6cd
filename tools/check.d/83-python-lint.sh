# The Python package's lint and types: flake8 over its sources (.flake8), and mypy over the
# package with the extension's stubs (pyproject.toml), which checks every call into the extension
# against them. 85-python checks the stubs against the built extension itself.
set -euo pipefail
/usr/bin/python3 -m flake8 python setup.py
/usr/bin/python3 -m mypy
