# Thin wrappers over CMake: `make run` builds and starts the program,
# `make test` builds and runs every test, `make bench` builds in Release and
# prints the benchmark table (BENCH_FLAGS go to the benchmark program).
BUILD ?= build
CMAKE_FLAGS ?=
BENCH_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all run test bench clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/tridiag

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRIDIAG_SANITIZE=OFF -DTRIDIAG_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tridiag_bench
	./$(BUILD)/bench/tridiag_bench $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD)
