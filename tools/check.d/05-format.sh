# Every C++ file is formatted with the project's .clang-format.
git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror
