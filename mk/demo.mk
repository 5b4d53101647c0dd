# make demo: render the projected sample coverage, placed for a GIS by its
# world file, and describe it.
DEMO_SAMPLE := samples/us-states-albers.e00
DEMO_OUT    := out/us-states-albers.png
DEMO_WIDTH  := 1200

demo: build
	@mkdir -p $(dir $(DEMO_OUT))
	$(BUILD)/bin/e00view render $(DEMO_SAMPLE) -o $(DEMO_OUT) --width $(DEMO_WIDTH) --world-file
	$(BUILD)/bin/e00view info $(DEMO_SAMPLE) --width $(DEMO_WIDTH)
