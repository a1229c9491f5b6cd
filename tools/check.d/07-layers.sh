# The layers hold: every #include "area/..." of our C++ sources names a header of its own area or
# of an area below it (docs/development.md, Layout), and a header under an area's internal/ is
# included from that area only. The module (host/, entry/) stands on its own: it includes
# nothing of the kernels that it carries. tests/, bench/ and fuzz/ test the layers from outside
# and may include any header, internal ones too.
set -euo pipefail
mapfile -d '' sources < <(git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c')
/usr/bin/python3 - "${sources[@]}" <<'EOF'
import os
import re
import sys

# Each area with the areas whose headers it may include (its own always).
BELOW = {}
order = ["kernels", "directions", "parallel", "engine", "quality", "paths", "estimators",
         "python", "tools", "examples"]
for rank, area in enumerate(order):
    BELOW[area] = set(order[:rank])
BELOW["host"] = set()
BELOW["entry"] = {"host"}
BELOW["tools"] |= {"host"}
BELOW["examples"] |= {"host"}
OUTSIDE = {"tests", "bench", "fuzz"}
# Internal headers that another area may include, each with its reason.
SHARED = {
    # One parser of whole numbers and one quoting rule for the reader and the programs, with no
    # library between them (tools/host links nothing of directions/).
    ("tools", "directions/internal/text_fields.hpp"),
}

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
faults = []
for path in sys.argv[1:]:
    area = path.split("/", 1)[0]
    if area in OUTSIDE or not os.path.exists(path):  # (a file deleted but not yet staged)
        continue
    if area not in BELOW:
        faults.append("%s: the area %s/ has no place in the layers of tools/check.d/07-layers.sh"
                      % (path, area))
        continue
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            match = include.match(line)
            if not match or "/" not in match.group(1):
                continue
            header = match.group(1)
            target = header.split("/", 1)[0]
            where = "%s:%d: %s" % (path, number, header)
            if target != area and target not in BELOW[area]:
                faults.append("%s: %s/ may not include from %s/" % (where, area, target))
            elif "/internal/" in header and target != area and (area, header) not in SHARED:
                faults.append("%s: an internal header of %s/, included from %s/"
                              % (where, target, area))
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
EOF
