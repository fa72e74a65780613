# The two commands a new user runs: `make demo` and `make test`. Both build with one job per
# processor; JOBS=N sets another number.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Seconds each fuzz target runs for under `make fuzz`.
FUZZ_SECONDS ?= 60
# Rounds of the drawing pool's soak under `make soak`.
SOAK_ROUNDS ?= 5000
# Extra options of the benchmark programs, e.g. BENCH_ARGS=--dl_big for 1e7 drawables.
BENCH_ARGS ?=
# Where `make install` puts the libraries, headers, CMake package and pkg-config files.
PREFIX ?= /usr/local

.PHONY: all deps configure build shipped test demo install bench format clean fuzz soak

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DDL_WARNINGS_AS_ERRORS=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The libraries, the devices, the importer and dltool, without the tests.
shipped: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target dl_shipped

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The main job: every DXF part of Debian's librecad-data in one large list beside the sample
# town, painted into out/, saved, read back and compared.
demo: shipped
	$(BUILD_DIR)/tools/dltool demo-cad /usr/share/librecad/library out

# Installs the parts into PREFIX, building them first but none of the tests.
install: shipped
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_BUILD_BENCH=ON \
	    -DDL_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@for suite in $(BUILD_DIR)-bench/bench/*_bench; do echo "== $$suite"; \
	    $$suite --dl_table=$$suite.md $(BENCH_ARGS); done

# Every fuzz target at once for FUZZ_SECONDS, in a Clang build of its own; inputs that find a
# fault are kept in $(BUILD_DIR)/fuzz-findings.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_DIR)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DDL_BUILD_FUZZ=ON -DDL_BUILD_TESTS=OFF -DDL_BUILD_TOOLS=OFF -DDL_BUILD_EXAMPLES=OFF \
	    -DDL_WITH_CAIRO=OFF -DDL_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BUILD_DIR)-fuzz -j $(JOBS)
	scripts/run-fuzzers.sh $(BUILD_DIR)-fuzz $(FUZZ_SECONDS) $(BUILD_DIR)/fuzz-findings

# The drawing pool against the calling thread alone for SOAK_ROUNDS rounds.
soak: build
	DL_SOAK_ROUNDS=$(SOAK_ROUNDS) $(BUILD_DIR)/tests/pool_tests --gtest_filter='PoolSoak.*'

format:
	find dl hosts tools tests bench fuzz -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-sanitize $(BUILD_DIR)-thread $(BUILD_DIR)-fuzz
