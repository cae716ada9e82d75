#!/usr/bin/env python3
"""The break runner's own cases: what a break of an `if` that declares what
it tests makes builds and never takes the branch, and a header's users are
read from the includes where the build has no dependency data yet."""

import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
loader = importlib.machinery.SourceFileLoader("mutants", str(ROOT / "scripts" / "mutants"))
spec = importlib.util.spec_from_loader("mutants", loader)
mutants = importlib.util.module_from_spec(spec)
loader.exec_module(mutants)

# A function whose one `if` line is replaced; it gives 1 where the branch is
# taken, for inputs that take it.
PROGRAM = """
#include <optional>
#include <string_view>
std::optional<int> Find(int x) { return x > 0 ? std::optional<int>(x) : std::nullopt; }
bool Fill(int& made) { made = 3; return true; }
int Branch(int x) {
  std::string_view text = "a=b";
  (void)text;
  if (x < 0) {
    return 2;
%s
    return 1;
  }
  return 0;
}
int main() { return Branch(5) == 1 ? 0 : 10 + Branch(5); }
"""


def compile_and_run(folder, line):
    source = Path(folder) / "branch.cpp"
    source.write_text(PROGRAM % line)
    program = Path(folder) / "branch"
    built = subprocess.run([os.environ.get("CXX", "c++"), "-std=gnu++2b", "-Wall", "-Werror", "-o", str(program),
                            str(source)], capture_output=True, text=True)
    if built.returncode != 0:
        return None, built.stderr
    return subprocess.run([str(program)]).returncode, ""


class BranchNeverTaken(unittest.TestCase):
    def test_each_form_of_if_builds_broken_and_takes_the_branch_no_more(self):
        lines = [
            "  } else if (const std::optional<int> found = Find(x)) {",
            "  } else if (const size_t equals = text.find('='); equals != std::string_view::npos && x > 0) {",
            "  } else if (int made; Fill(made) && made == 3) {",
            "  } else if (auto* p = &x; *p > 0) {",
            "  } else if (x > 0) {",
        ]
        with tempfile.TemporaryDirectory() as folder:
            for line in lines:
                with self.subTest(line=line):
                    self.assertEqual(compile_and_run(folder, line), (0, ""), "the fixture takes the branch")
                    breaks = [text for what, text in mutants.breaks_of(line) if "never taken" in what]
                    self.assertEqual(len(breaks), 1, mutants.breaks_of(line))
                    result, error = compile_and_run(folder, breaks[0])
                    self.assertIsNotNone(result, f"{breaks[0]}\n{error}")
                    self.assertEqual(result, 10, breaks[0])


class HeadersOfUnbuiltObjects(unittest.TestCase):
    def test_the_includes_are_followed_as_the_compiler_finds_them(self):
        with tempfile.TemporaryDirectory() as folder:
            top = Path(folder)
            files = {
                "src/a.cpp": '#include "beside.h"\n#include "lib/b.h"\n#include <vector>\n#include "missing.h"\n',
                "src/beside.h": "#pragma once\n",
                "inc/lib/b.h": '#pragma once\n#include <lib/d.h>\n#ifdef _WIN32\n#  include "lib/windows.h"\n#endif\n',
                "inc/lib/d.h": '#pragma once\n#include "b.h"\n',
                "inc/lib/windows.h": "#pragma once\n",
                "quoted/q.h": "#pragma once\n",
                "src/angled.cpp": "#include <beside.h>\n#include <q.h>\n#include \"q.h\"\n",
            }
            for name, text in files.items():
                (top / name).parent.mkdir(parents=True, exist_ok=True)
                (top / name).write_text(text)
            folders = ((str(top / "quoted"),), (str(top / "inc"),))
            reader = mutants.IncludeReader()
            self.assertEqual(reader.closure(top / "src/a.cpp", folders),
                             {str(top / p) for p in ("src/beside.h", "inc/lib/b.h", "inc/lib/d.h", "inc/lib/windows.h")})
            # An angled name is not looked for beside the file, nor in the
            # quoted-only folders.
            self.assertEqual(reader.closure(top / "src/angled.cpp", folders), {str(top / "quoted/q.h")})

    def test_the_include_folders_of_a_command_are_the_source_trees(self):
        words = ["c++", f"-I{ROOT}", "-I", "guest", "-iquote", str(ROOT / "title"), "-isystem", "/usr/include/x",
                 "-I/opt/elsewhere", "-include", "x.h", "-c", "a.cpp"]
        self.assertEqual(mutants.include_folders(words, ROOT / "build" / "default"),
                         ((str(ROOT / "title"),), (str(ROOT), str(ROOT / "build" / "default" / "guest"))))


class ProgramOrTest(unittest.TestCase):
    def test_a_file_is_a_tests_by_where_it_lies_never_by_its_name(self):
        rows = [
            ("guest/render/convex_pair_test.cpp", True, False),
            ("guest/input/shapes/pair_tests.cpp", True, False),
            ("guest/math/volume_tests.cpp", True, False),
            ("launcher/test_image.h", True, False),
            ("guest/render/tests/convex_pair_test_test.cpp", False, True),
            ("launcher/tests/install_job_test.cpp", False, True),
            ("guest/kit/testing/fixture.h", False, False),
            ("bench/chain_run_bench.cpp", False, False),
            ("launcher/README.md", False, False),
        ]
        for path, program, test in rows:
            with self.subTest(path=path):
                self.assertEqual(mutants.is_program_code(path), program)
                self.assertEqual(mutants.is_test_file(path), test)

    def test_a_source_only_test_programs_compile_is_a_tests(self):
        with tempfile.TemporaryDirectory() as folder:
            build = Path(folder)
            entries = [
                ("guest/render/convex_pair_test.cpp", "guest/render/CMakeFiles/guest_render.dir/convex_pair_test.cpp.o"),
                ("guest/render/fixture_cases.cpp",
                 "guest/render/CMakeFiles/guest_render_tests.dir/fixture_cases.cpp.o"),
                ("guest/render/shared.cpp", "guest/render/CMakeFiles/guest_render_tests.dir/shared.cpp.o"),
                ("guest/render/shared.cpp", "guest/render/CMakeFiles/guest_render_extra.dir/shared.cpp.o"),
            ]
            (build / "compile_commands.json").write_text(json.dumps([
                {"directory": str(build), "file": str(ROOT / source), "output": obj,
                 "command": f"c++ -c {ROOT / source} -o {obj}"} for source, obj in entries]))
            tests = build / "guest" / "render"
            tests.mkdir(parents=True)
            (tests / "CTestTestfile.cmake").write_text(
                f'include("{tests}/guest_render_tests[1]_include.cmake")\n')
            tree = mutants.Build(build)
            self.assertFalse(tree.test_only("guest/render/convex_pair_test.cpp"))
            self.assertTrue(tree.test_only("guest/render/fixture_cases.cpp"))
            self.assertFalse(tree.test_only("guest/render/shared.cpp"), "a library compiles it too")
            self.assertFalse(tree.test_only("guest/render/unknown.cpp"))


# A file with branches for two systems, nested and chained.
SYSTEMS = """int Shared() { return 1; }
#if defined(_WIN32)
int Windows() {
  return 2;
}
#  ifdef DEEP
int Deep() { return 3; }
#  endif
#elif defined(__linux__)
int Linux() {
  return 4;
}
#else
int Other() { return 5; }
#endif
int After() { return 6; }
"""


class LinesTheTreeCompiles(unittest.TestCase):
    def test_the_branches_of_each_group_are_found(self):
        self.assertEqual(sorted(mutants.conditional_branches(SYSTEMS)), [(3, 8), (7, 7), (10, 12), (14, 14)])
        self.assertEqual(mutants.conditional_branches("#define A(x) \\\n#if x\nint a;\n"), [])

    def test_the_preprocessor_gives_the_lines_of_the_branches_it_takes(self):
        with tempfile.TemporaryDirectory() as folder:
            source = Path(folder) / "systems.cpp"
            source.write_text(SYSTEMS)
            compiler = os.environ.get("CXX", "c++")
            for defines, kept, left in [
                ([], {1, 10, 11, 12, 16}, {3, 4, 5, 7, 14}),
                (["-D_WIN32", "-U__linux__"], {1, 3, 4, 5, 16}, {7, 10, 11, 14}),
                (["-D_WIN32", "-DDEEP"], {1, 3, 7, 16}, {10, 14}),
            ]:
                with self.subTest(defines=defines):
                    # As a compile command names it: through the cache, with its object and dependency files.
                    words = ["ccache", compiler, *defines, "-MD", "-MT", "x.o", "-MF", "x.o.d", "-o", "x.o", "-c",
                             str(source)]
                    seen = mutants.preprocessed_lines(words, Path(folder), source)
                    self.assertTrue(kept <= seen, seen)
                    self.assertFalse(left & seen, seen)
                    self.assertFalse((Path(folder) / "x.o.d").exists() or (Path(folder) / "x.o").exists())
            self.assertIsNone(mutants.preprocessed_lines([compiler, "-c", str(Path(folder) / "missing.cpp")],
                                                         Path(folder), source))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=1).result
    print(f"{result.testsRun - len(result.failures) - len(result.errors)} passed, "
          f"{len(result.failures) + len(result.errors)} failed")
    sys.exit(0 if result.wasSuccessful() else 1)
