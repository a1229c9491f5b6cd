"""The package as a whole: one version with the C++ project, and documentation that holds."""

import doctest
import importlib
import importlib.metadata
import inspect
import pathlib
import re

import pytest

import sobol_points

# The project's top folder: a checkout, or an unpacked source distribution.
ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_the_version_is_the_cmake_projects_and_the_installed_distributions():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    version = re.search(r"project\(\s*sobol\s+VERSION\s+([0-9.]+)", text).group(1)
    assert sobol_points.__version__ == version
    try:
        distribution = importlib.metadata.distribution("sobol-points")
    except importlib.metadata.PackageNotFoundError:
        return  # the build tree's package, which no installer recorded
    installed = pathlib.Path(distribution.locate_file("sobol_points/__init__.py")).resolve()
    if installed == pathlib.Path(sobol_points.__file__).resolve():
        assert distribution.version == version


def _public_names():
    """Every public function, class and method of the package, with its qualified name."""
    import sobol_points.dask

    yield "sobol_points", sobol_points
    for module, names in [(sobol_points, sobol_points.__all__), (sobol_points.dask, ["random"])]:
        for name in names:
            value = getattr(module, name)
            if inspect.ismodule(value):
                continue
            yield f"{module.__name__}.{name}", value
            if inspect.isclass(value):
                for method, member in vars(value).items():
                    if callable(member) and not method.startswith("_"):
                        yield f"{module.__name__}.{name}.{method}", member


@pytest.mark.parametrize("name, value", list(_public_names()), ids=lambda x: str(x))
def test_each_public_name_has_a_numpydoc_docstring(name, value):
    doc = inspect.getdoc(value) or ""
    sections = {"Examples"}
    if inspect.isclass(value) and issubclass(value, Exception):
        assert value.__module__ == "sobol_points", f"{name}: not named as users import it"
    elif not inspect.ismodule(value):
        sections.add("Returns")
        signature = inspect.signature(value)
        if [p for p in signature.parameters if p != "self"]:
            sections.add("Parameters")
    missing = [s for s in sorted(sections) if not re.search(rf"^{s}\n-+$", doc, re.MULTILINE)]
    assert not missing, f"{name}: no {', '.join(missing)} section"


@pytest.mark.parametrize("module", ["sobol_points", "sobol_points._engine",
                                    "sobol_points._matrices", "sobol_points._integrate",
                                    "sobol_points._normal", "sobol_points._paths",
                                    "sobol_points.dask"])
def test_the_examples_give_what_they_show(module):
    if module.endswith("dask"):
        pytest.importorskip("dask.array")
    result = doctest.testmod(importlib.import_module(module), optionflags=doctest.ELLIPSIS)
    assert result.attempted > 0 and result.failed == 0


def test_the_scramble_names_are_the_librarys_kinds():
    # The names that the engine takes, its stubs' and its typed names all come from the
    # library's table of kinds (kScrambleKinds, through the extension).
    import typing

    from sobol_points import _arguments, _typing

    names = [name for name, _ in sobol_points._core.scramble_kinds]
    assert names[0] == "none" and sobol_points._core.Scramble.none == _arguments._UNSCRAMBLED
    assert list(_arguments._SCRAMBLES) == names[1:]
    literal = [a for a in typing.get_args(_typing.Scramble) if isinstance(a, str)]
    if not literal:  # Union[bool, None, Literal[...]]
        literal = [a for arg in typing.get_args(_typing.Scramble)
                   for a in typing.get_args(arg) if isinstance(a, str)]
    assert sorted(literal) == sorted(names[1:])
    assert set(sobol_points._core.Scramble.__members__) == {n.replace("+", "_") for n in names}
    assert sobol_points.Sobol(1).scramble == _arguments._DEFAULT_SCRAMBLE == "lms+shift"
