# The two set-up commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-tsan test-cluster deb test-deb demo bench screenshots format clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The queue, log and frame-hook thread tests under ThreadSanitizer, in a build of their own.
test-tsan: deps
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTREVALUX_TSAN=ON -DTREVALUX_BUILD_GUI=OFF >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target test_engine_component test_engine_hooks
	@cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure -R '(^|\.)(ComponentTest|QueueTest|LogListTest|TaskTest|HookThreadsTest)'

# The Slurm recipe of the README on a single-node Slurm started for the
# occasion (needs root; installs slurmctld, slurmd and munge when missing).
test-cluster: build
	@./scripts/test-cluster.sh $(BUILD)/bin

# The Debian package, in $(BUILD)/deb/; test-deb checks it (Depends, an
# unpacked root that runs, lintian).
deb: build
	@./packaging/make-deb.sh $(BUILD)

test-deb: build
	@./tests/package/check_deb.sh "$$(./packaging/make-deb.sh $(BUILD))" $(BUILD)

demo: build
	@./scripts/demo.sh $(BUILD)

# PNGs of the desktop program's windows in typical states, drawn under Xvfb.
screenshots: build
	@QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/bin/trevalux-screenshots $(BUILD)/screenshots

bench: build
	@cmake --build $(BUILD) --target $$(cmake --build $(BUILD) --target help | sed -n 's/^\(bench_[a-z_]*\):.*/\1/p')

format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(BUILD)-tsan
