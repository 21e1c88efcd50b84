# Corvanta: `make run` starts the program, `make test` builds and runs every test, `make bench` the benchmarks,
# `make fuzz` the fuzz targets (FUZZ_SECONDS each), `make format` formats every C++ file.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DCORVANTA_WERROR=ON
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
FUZZ_DIR ?= $(BUILD_DIR)-fuzz
FUZZ_TARGETS := ini pop3_reply uidl_listing mail_header imap_response imap_stream

.PHONY: all deps configure build run test sanitize bench install deb clean fuzz-build fuzz format translations-update

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/corvanta

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer (Qt's own allocations at exit are
# not leaks of ours, so leak reports are off).
sanitize: deps
	cmake -S . -B $(BUILD_DIR)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANTA_SANITIZE=ON \
		-DCORVANTA_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)-sanitize -j $(JOBS)
	cd $(BUILD_DIR)-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

# The fuzz targets of tests/fuzz, built with clang's libFuzzer and the sanitizers in a build folder of their own.
# Without clang they are skipped, except in CI, where that is a failure.
fuzz-build: deps
	@if ! command -v clang++ >/dev/null 2>&1; then \
		if [ "$(CI)" = true ]; then echo "fuzz-build: clang++ is missing" >&2; exit 1; fi; \
		echo "fuzz-build: no clang++, fuzz targets not built"; exit 0; \
	fi; \
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DCORVANTA_FUZZ=ON -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCH=OFF $(CMAKE_FLAGS) && \
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

# Each fuzz target for FUZZ_SECONDS on its seed corpus (new inputs go to $(FUZZ_DIR)/corpus, findings to
# $(FUZZ_DIR)/findings); stops at the first target that finds something.
fuzz: fuzz-build
	@for name in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$name $(FUZZ_DIR)/findings/$$name && \
		echo "fuzz: $$name for $(FUZZ_SECONDS) s" && \
		ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$(FUZZ_DIR)/bin/fuzz_$$name -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
			-artifact_prefix=$(FUZZ_DIR)/findings/$$name/ -print_final_stats=1 \
			$(FUZZ_DIR)/corpus/$$name tests/fuzz/corpus/$$name || exit 1; \
	done

# clang-format (.clang-format at the root) over every C++ file of the tree, in place.
format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

bench: build
	scripts/run-bench $(BUILD_DIR)

# `make install` into PREFIX (default /usr/local); DESTDIR puts the tree below another root, as packagers do.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# corvanta_<version>_<arch>.deb in this folder, for `apt-get install ./corvanta_*.deb`.
deb: build
	cd $(BUILD_DIR) && cpack -G DEB -B "$(CURDIR)/$(BUILD_DIR)/package"
	cp $(BUILD_DIR)/package/corvanta_*.deb .

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-sanitize

# The translations' source texts, taken anew from the code (new texts come in unfinished, gone ones are dropped).
LUPDATE ?= /usr/lib/qt6/bin/lupdate
translations-update:
	$(LUPDATE) -no-obsolete -locations none advice app forms imap log notify online platform schedule secrets \
		session status -ts translations/corvanta_de.ts translations/corvanta_fr.ts
