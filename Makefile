# make run   builds Wexlo (installing what it needs) and starts it.
# make test  builds everything (installing what it needs) and runs every test.
# make bench builds and runs the benchmarks.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps configure build run test bench clean

all: build

deps:
	scripts/install-deps --program-only

test-deps:
	scripts/install-deps

# The build compiles the interface (scripts/build-ui) into the program whenever one of its sources changes.
configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps
	$(MAKE) build BUILD_DIR=$(BUILD_DIR)
	$(BUILD_DIR)/src/app/wexlo

test: test-deps
	$(MAKE) build BUILD_DIR=$(BUILD_DIR)
	scripts/run-tests $(BUILD_DIR)

bench: test-deps
	$(MAKE) build BUILD_DIR=$(BUILD_DIR)
	scripts/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
