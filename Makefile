# Thin wrapper over CMake: `make test` builds everything and runs all tests, `make run` builds
# the two programs and starts the simulator on the bundled demo program.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
# Installs the Debian packages a target needs before it configures (or says how to).
DEPS = bash tools/deps.sh

.PHONY: all build test run bench bench-core bench-pgo bench-python sanitize fuzz format clean

all: build

build:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# The tests need GoogleTest: asked for here, so that a missing one stops the build at once.
test:
	$(DEPS) test
	$(CONFIGURE) -DZARN_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The simulator on the demo program, in a scratch directory that holds copies of the demo sources,
# the examples and the help file, so that the MIF and SPI files it writes stay out of the tree.
RUN_DIR ?= $(BUILD)/run
run:
	$(DEPS) run
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target zarn_sim zarn_tool
	mkdir -p $(RUN_DIR)
	cp demo/*.zsm demo/zarn_sim_help.txt $(RUN_DIR)/
	cp -r examples $(RUN_DIR)/
	cd $(RUN_DIR) && $(abspath $(BUILD))/zarn_sim

bench: build
	$(BUILD)/bench/zarn_bench

# Host instructions per clock (callgrind) and clocks per second of the core on the benchmark
# programs, pinned to BENCH_CPU.
BENCH_CPU ?= 0
bench-core: build
	bash bench/core/instructions.sh $(BUILD) $(BENCH_CPU)

# The same with profile-guided optimisation: an instrumented build in build-pgo-gen runs the
# benchmark programs, and build-pgo is compiled with that profile.
bench-pgo:
	cmake -S . -B build-pgo-gen -DCMAKE_BUILD_TYPE=Release -DZARN_PGO=GEN $(CMAKE_FLAGS)
	cmake --build build-pgo-gen -j $(JOBS) --target zarn_clock_count
	rm -rf build-pgo-gen/profile
	for p in alu mem rbus; do for m in clk run; do \
	  build-pgo-gen/bench/zarn_clock_count $$p $$m 2000000 >/dev/null; done; done
	cmake -S . -B build-pgo -DCMAKE_BUILD_TYPE=Release -DZARN_PGO=USE \
	  -DZARN_PGO_DIR=$(abspath build-pgo-gen/profile) $(CMAKE_FLAGS)
	cmake --build build-pgo -j $(JOBS)
	bash bench/core/instructions.sh build-pgo $(BENCH_CPU)

# The Python module against the same run in C++, and the time to read its whole state, with the
# interpreter the build chose for the module.
bench-python: build
	$$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' $(BUILD)/CMakeCache.txt) \
	  bench/python/bench_module.py $(BUILD)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-san CMAKE_FLAGS="$(CMAKE_FLAGS) -DZARN_SANITIZE=ON -DZARN_BENCH=OFF"

# The libFuzzer targets, built with clang, ASan and UBSan, each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZARN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

format:
	clang-format -i $$(find src tests bench fuzz -name '*.h' -o -name '*.cpp')

clean:
	rm -rf build build-san build-fuzz build-pgo-gen build-pgo
