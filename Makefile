# Tarnwheel: build, test, run and benchmark over CMake.
#
#   make build   the programs build/tarnded and build/tarnwheel
#   make run     the dedicated server on the sample map, at its console
#   make play    the client, into its main menu
#   make test    every test, then again under ASan and UBSan, then the fuzzers briefly
#   make bench   the benchmarks, each figure beside its baseline
#   make fuzz    the libFuzzer targets (clang) in build-fuzz/

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 20

.PHONY: all deps build run play test test-plain test-sanitize test-fuzz bench fuzz clean

all: build

deps:
	@scripts/deps.sh

build/build.ninja:
	cmake -S . -B build -G Ninja $(CMAKE_FLAGS)

build: build/build.ninja
	cmake --build build -j $(JOBS)

run: deps build
	cd build && ./tarnded +set dedicated 1 +set net_ip 127.0.0.1 +exec server.cfg +map sample

play: deps build
	cd build && ./tarnwheel

test: deps test-plain test-sanitize test-fuzz

test-plain: build/build.ninja
	cmake --build build -j $(JOBS)
	ctest --test-dir build -j $(JOBS) --output-on-failure

build-san/build.ninja:
	cmake -S . -B build-san -G Ninja -DTW_SANITIZE=ON $(CMAKE_FLAGS)

test-sanitize: build-san/build.ninja
	cmake --build build-san -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir build-san -j $(JOBS) --output-on-failure

build-fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTW_FUZZ=ON $(CMAKE_FLAGS)

fuzz: build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS)

test-fuzz: fuzz
	scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

build-bench/build.ninja:
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_TESTS=OFF -DTW_BENCH=ON $(CMAKE_FLAGS)

bench: deps build-bench/build.ninja
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf build build-san build-fuzz build-bench
