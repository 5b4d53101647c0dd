# make demo: render the bundled sample coverage and describe it.
DEMO_SAMPLE := samples/us-states.e00
DEMO_OUT    := out/us-states.png

demo: build
	@mkdir -p $(dir $(DEMO_OUT))
	$(BUILD)/bin/e00view render $(DEMO_SAMPLE) -o $(DEMO_OUT) --width 1000
	$(BUILD)/bin/e00view info $(DEMO_SAMPLE)
