# make demo: render the bundled sample coverage and describe it.
DEMO_SAMPLE := samples/us-states.e00
DEMO_OUT    := out/us-states.png
DEMO_WIDTH  := 1000

demo: build
	@mkdir -p $(dir $(DEMO_OUT))
	$(BUILD)/bin/e00view render $(DEMO_SAMPLE) -o $(DEMO_OUT) --width $(DEMO_WIDTH)
	$(BUILD)/bin/e00view info $(DEMO_SAMPLE) --width $(DEMO_WIDTH)
