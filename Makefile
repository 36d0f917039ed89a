# The two commands of the README. Everything else is CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
# make install: into $(DESTDIR)$(PREFIX), laid out as Debian lays out a program.
PREFIX ?= /usr/local
# Most tests wait on sockets and peers: twice as many at once as cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps test-deps configure build program run test clean sanitize-build test-sanitize fuzz-build fuzz-smoke \
	install package package-check

all: build

deps:
	@scripts/install-deps

# Tests also need the real peers (game server included) and the checkers
# of the installed desktop files and man page.
test-deps:
	@scripts/install-deps --peers --checks

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program and its plug-ins only: the window need not wait for the tests.
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target program

run: program
	$(BUILD)/bin/ravensight

# The program, its plug-ins and files into $(DESTDIR)$(PREFIX) (README,
# "Installing").
install: program
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# $(BUILD)/ravensight_<version>_<arch>.deb, from the program's build alone.
package: program
	@scripts/install-deps --package
	@cd $(BUILD) && cpack -G DEB

# The package and lintian's verdict on it: any error fails.
package-check: package
	@scripts/check-package $(BUILD)

test: test-deps build
	@QT_QPA_PLATFORM=offscreen scripts/run-tests $(BUILD) -j $(TEST_JOBS) --timeout 300

# The whole suite under AddressSanitizer and UBSan, every test on any number
# of cores, in its own build folder (-O1, line tables only). Any UBSan
# report fails its test; leaks are not checked (Qt keeps its singletons to
# exit).
SAN_BUILD ?= build-asan
SAN_OPTS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SAN_CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 $(SAN_OPTS)" -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	-DCMAKE_EXE_LINKER_FLAGS="$(SAN_OPTS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SAN_OPTS)" \
	-DCMAKE_MODULE_LINKER_FLAGS="$(SAN_OPTS)" -DRV_TEST_TIMEOUT=900

sanitize-build: test-deps
	@if [ ! -f $(SAN_BUILD)/build.ninja ]; then cmake -S . -B $(SAN_BUILD) -G Ninja $(SAN_CMAKE_FLAGS); fi
	@cmake --build $(SAN_BUILD) -j $(JOBS)

test-sanitize: sanitize-build
	@QT_QPA_PLATFORM=offscreen RV_SANITIZED=1 \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  scripts/run-tests $(SAN_BUILD) -j $(TEST_JOBS) --timeout 900 $(SAN_CTEST_ARGS)

# libFuzzer targets, built with clang in their own folder; each runs
# FUZZ_SECONDS over its seeds (scripts/fuzz-smoke).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 15

fuzz-build:
	@scripts/install-deps --fuzz
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi
	@cmake $(FUZZ_BUILD) -DRV_FUZZ_LIBRARIES=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz

# First the lane's own check over a target that overflows on purpose: a
# sanitizer report must end a target and fail the lane.
fuzz-smoke: fuzz-build
	@bash tests/scripts/test_lanes.sh scripts - $(FUZZ_BUILD)/fuzz/lane_check/fuzz_overflow
	@scripts/fuzz-smoke $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
