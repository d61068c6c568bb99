# make run      vek on the simulated board
# make test     every test, built with AddressSanitizer and UBSan (the stream layer
#               also under ThreadSanitizer)
# make install PREFIX=/usr/local/vek
# make fuzz     every fuzz target for FUZZ_TIME seconds each (default 60), FUZZ_JOBS
#               of them at once; FUZZ_TARGETS="srecord aout" picks some

BUILD      ?= build
TSAN_BUILD ?= build-tsan
REL_BUILD  ?= build-release
FUZZ_BUILD ?= build-fuzz
PREFIX     ?= /usr/local/vek
FUZZ_TIME  ?= 60
FUZZ_JOBS  ?= 1
FUZZ_TARGETS ?=
JOBS       ?= $(shell nproc)
CMAKE_GEN   = cmake -G Ninja -Wno-dev

.PHONY: all setup build run test test-tsan fuzz fuzz-build install clean

all: build

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	$(CMAKE_GEN) -S . -B $(BUILD) -DVEK_SANITIZE=address,undefined

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Builds only what running needs, not the tests.
run: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target installation
	VEK_ROOT=$(abspath $(BUILD))/root scripts/run-with-board

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-tsan

$(TSAN_BUILD)/build.ninja:
	$(CMAKE_GEN) -S . -B $(TSAN_BUILD) -DVEK_SANITIZE=thread

# The stream layer's tests (suites named Io*), and the board link's where the
# port's reader shows board text (LinkReader*), again under ThreadSanitizer.
test-tsan: setup $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target libs_test link_test
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/bin/libs_test --gtest_filter='Io*'
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/bin/link_test --gtest_filter='LinkReader*'

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE_GEN) -S . -B $(FUZZ_BUILD) -DVEK_SANITIZE=address,undefined \
		-DVEK_FUZZ=ON

fuzz-build: setup $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	scripts/fuzz-run $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# Builds only what is installed, not the tests, benchmarks or fuzz targets.
install: setup
	$(CMAKE_GEN) -S . -B $(REL_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(REL_BUILD) -j $(JOBS) --target installation
	mkdir -p $(PREFIX)
	cp -a $(REL_BUILD)/root/. $(PREFIX)/

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(REL_BUILD) $(FUZZ_BUILD)
