# The dev suite again, pinned to one core (`taskset -c`, the first core that the check may use):
# a test that assumes that threads run at once, that another thread takes a share of the work,
# or that something happens in time, fails here rather than on a user's machine with one core.
# It runs on the build of 10-dev (made again if missing); ctest runs the tests side by side as
# in the other stages, so they also share the one core with each other.
set -euo pipefail
cmake --preset dev >/dev/null
cmake --build --preset dev
core=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
echo "one-core: the dev suite on core $core"
taskset -c "$core" ctest --preset dev
