# Entry points for people and CI. Everything builds in build/ with Ninja.
#   make demo    configure, build, run the demo script through qsh
#   make test    configure, build (no benchmarks), run the whole test suite
#   make bench   configure and build the benchmarks
#   make clean   remove the build directory

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE ?= cmake
CONFIGURE = $(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: demo test bench clean

demo:
	$(CONFIGURE) -DQDS_BENCH=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target qsh
	$(BUILD)/qsh demo/demo.prg

test:
	$(CONFIGURE) -DQDS_BENCH=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench:
	$(CONFIGURE) -DQDS_BENCH=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)
