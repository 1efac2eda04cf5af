# Thin wrappers over CMake: `make run` builds and starts the program,
# `make test` installs what the tests need, builds and runs every test,
# `make bench` builds in Release and prints the benchmark table (BENCH_FLAGS
# go to the benchmark program), `make install PREFIX=P` configures for P and
# installs into it, `make package` builds the Debian packages in a build of
# their own, PACKAGE_BUILD (their maintainer: MAINTAINER="Name <address>", or
# DEBFULLNAME and DEBEMAIL in the environment), `make mutation` scores the
# tests by planting faults (MUTATION_FLAGS go to tests/mutation/mutate.py).
BUILD ?= build
CMAKE_FLAGS ?=
BENCH_FLAGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
MUTATION_FLAGS ?=
PACKAGE_BUILD ?= build-package
MAINTAINER ?=

.PHONY: all run test bench install package mutation clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/tridiag

# With TRIDIAG_TESTS=ON a missing test tool stops the configure, and CTest
# fails when there is no test to run.
test:
	bash tests/install_test_tools.sh
	$(MAKE) --no-print-directory all CMAKE_FLAGS="$(CMAKE_FLAGS) -DTRIDIAG_TESTS=ON"
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRIDIAG_SANITIZE=OFF -DTRIDIAG_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tridiag_bench
	./$(BUILD)/bench/tridiag_bench $(BENCH_FLAGS)

# The library directory is chosen for the prefix at the configure.
install:
	$(MAKE) --no-print-directory all CMAKE_FLAGS="$(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)"
	cmake --install $(BUILD)

package:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTRIDIAG_PACKAGE=ON -DTRIDIAG_TESTS=OFF \
	  -DTRIDIAG_BENCH=OFF $(if $(MAINTAINER),"-DTRIDIAG_MAINTAINER=$(MAINTAINER)") $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack

mutation:
	bash tests/install_test_tools.sh
	python3 tests/mutation/mutate.py -j $(JOBS) $(MUTATION_FLAGS)

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD)
