# Entry points. Every target runs scripts/setup first, so a fresh machine needs nothing else.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

PREFIX ?= /usr/local
# Library files compiled together as one translation unit; 1 (one file each) keeps an edit's rebuild
# to that file. .ci/run, which builds each tree once from nothing, sets 8.
LIBRARY_BATCH ?= 1
# ON compiles our own code with line tables only, which is quicker; .ci/run sets it, since its tree
# is never debugged.
LINE_TABLES_ONLY ?= OFF
# OFF leaves the benchmarks out of the normal tree; .ci/run, which runs none of them, sets it.
BUILD_BENCH ?= ON
# `make fuzz`: seconds per harness, and the harnesses (empty: all of tests/fuzz).
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES ?=
FUZZ_BUILD ?= build-fuzz
# Also the number of jobs of build-third-party's own build, which a tree's build starts.
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(JOBS)

.PHONY: setup configure build test run-tests configure-asan build-asan test-asan run-tests-asan demo install \
	bench screens format-check fuzz clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_LIBRARY_BATCH=$(LIBRARY_BATCH) \
		-DKELVANE_LINE_TABLES_ONLY=$(LINE_TABLES_ONLY) -DKELVANE_BUILD_BENCH=$(BUILD_BENCH) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# `test` builds, then runs every test; `run-tests` only runs them (.ci/run times the two apart).
test: build
	@$(MAKE) --no-print-directory run-tests

run-tests:
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

configure-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON -DKELVANE_BUILD_BENCH=OFF \
		-DKELVANE_LIBRARY_BATCH=$(LIBRARY_BATCH) >/dev/null

build-asan: configure-asan
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	@$(MAKE) --no-print-directory run-tests-asan

run-tests-asan:
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest -j $(JOBS) --output-on-failure --timeout 600

# The demo builds only what it starts: the program and the sample maker, not the tests.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kelvane kelvane-demo-samples
	@bash scripts/demo $(BUILD)

install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kelvane
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" bash scripts/install $(BUILD)

# PNGs of every catalogued window and of the demo PDF pages, in $(BUILD)/screens.
screens: build
	@$(BUILD)/tests/screens/kelvane-screens
	@$(BUILD)/tests/content/demo/screens/demo_screens

# llama.cpp's own tools, the baselines of the real-size benchmarks, are built only here.
bench: BUILD_BENCH = ON
bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target kelvane-llama-tools
	@for b in $(BUILD)/bench/*/*/bench_* $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# The fuzz tree (clang, the sanitizers, only the harnesses) in $(FUZZ_BUILD), its corpora seeded
# from the tests' fixtures, then each harness for $(FUZZ_SECONDS) seconds.
fuzz: setup
	@JOBS=$(JOBS) FUZZ_BUILD=$(FUZZ_BUILD) bash scripts/fuzz $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

format-check: setup
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# build-third-party holds SQLCipher and llama.cpp, compiled once for both trees.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) build-third-party
