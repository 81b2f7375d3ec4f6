#!/usr/bin/python3
"""Draws the default skin: its XML and one picture per image set.

The layout table below is the one source of every rectangle: the background is drawn
from it, the state sheet under the background holds the pictures the controls switch
to, and the XML points at both. Only shapes are drawn; every word on screen is a
caption or a text the program draws at run time, so the output is reproducible.

Usage: make_default_skin.py [OUTPUT_FOLDER]   (default: resources/skins beside this file)
"""
import math
import os
import sys

import cairo

SKIN_NAME = "NorvikDecks"
SCREEN_W, SCREEN_H = 1280, 720
SHEET_H = 510                      # state sheet below the background
IMAGE_SETS = [(1920, 1080), (1366, 768), (1280, 720), (1024, 576)]

# Colours (r, g, b) in 0..1.
INK = (0.07, 0.08, 0.10)
PANEL = (0.13, 0.15, 0.18)
PANEL_EDGE = (0.22, 0.25, 0.30)
TRACK = (0.04, 0.05, 0.06)
ACCENT_A = (0.10, 0.62, 0.86)      # first deck
ACCENT_B = (0.95, 0.55, 0.12)      # second deck
PLAY_LIT = (0.20, 0.80, 0.35)
CAP = (0.78, 0.80, 0.84)
CAP_OVER = (0.93, 0.95, 0.98)

BUTTON_W, BUTTON_H = 72, 36
SMALL_BUTTON_H = 20                # the thin row under the transport buttons
KNOB = 48
VCAP_W, VCAP_H = 24, 14            # cap of vertical sliders
HCAP_W, HCAP_H = 14, 24            # cap of the crossfader
POS_CURSOR_W = 4

# State sheet positions (in the 1280 design, y counted from the top of the picture).
SHEET_Y = SCREEN_H + 10
BUTTON_STATES = ["up", "over", "down", "sel", "oversel", "downsel"]


def button_state_x(index, width=BUTTON_W):
    return 10 + index * (width + 8)


PLAY_ROW_Y = SHEET_Y                # play/pause has its own lit colour
# The FX units' small buttons: previous, next and on (narrow), the pad axes' steps (half).
NARROW_W, HALF_W, SMALL_PAD_H = 24, 41, 22
NARROW_SHEET_X = 850
PLAIN_ROW_Y = SHEET_Y + BUTTON_H + 10
# Where each width of small button keeps its six states in the sheet (x, y of the first state):
# the list bar's filters, colour marks and list commands have their own narrower art.
LIST_MARK_W, LIST_FILTER_W, LIST_COMMAND_W = 18, 30, 34
SMALL_PAD_ROWS = {NARROW_W: (NARROW_SHEET_X, SHEET_Y), HALF_W: (NARROW_SHEET_X, PLAIN_ROW_Y),
                  LIST_MARK_W: (600, SHEET_Y + 90), LIST_FILTER_W: (770, SHEET_Y + 90),
                  LIST_COMMAND_W: (1010, SHEET_Y + 90)}
SMALL_ROW_Y = PLAIN_ROW_Y + BUTTON_H + 10
VCAP_XY = [(520, SHEET_Y), (520 + VCAP_W + 8, SHEET_Y)]          # up, over
HCAP_XY = [(590, SHEET_Y), (590 + HCAP_W + 8, SHEET_Y)]
POS_CURSOR_XY = (640, SHEET_Y)
KNOB_XY = [(660, SHEET_Y), (660 + KNOB + 8, SHEET_Y)]              # up, over
KNOB_ARC_XY = (660 + 2 * (KNOB + 8), SHEET_Y)


DECK_W = 510
DECK_Y, DECK_H = 50, 290
MIXER_X, MIXER_W = 530, 220

# Loops and hot cues: a strip of small pads under each deck, with its own rows in the sheet.
CUE_PAD_W, CUE_PAD_H, CUE_PAD_GAP = 52, 26, 4
CUE_PADS_Y = DECK_Y + DECK_H + 6
CUE_PADS_H = 2 * CUE_PAD_H + 3 * CUE_PAD_GAP

# The panel band under the decks: one panel at a time (effects, sampler, video, karaoke,
# recording), chosen by the tab buttons in the top bar.
PANELS = [("effects", "EFFECTS", "Effects"), ("sampler", "SAMPLER", "Sampler"), ("video", "VIDEO", "Video"),
          ("karaoke", "KARAOKE", "Karaoke"), ("recording", "RECORD", "Recording and broadcasting"),
          ("decks", "DECKS", "More deck controls: the beat grids")]
PANEL_X, PANEL_Y, PANEL_W, PANEL_H = 8, CUE_PADS_Y + CUE_PADS_H + 4, SCREEN_W - 16, 124
TAB_W, TAB_H = 72, 26
LIST_BAR_Y = PANEL_Y + PANEL_H + 4                   # search field and side-list chooser
SEARCH_X, SEARCH_W, FIELD_H = 10, 220, 24
FIELD_BACK = "#0A0D0F"              # TRACK: the search field's box on the background matches it
LIST_Y = LIST_BAR_Y + FIELD_H + 4
LIST_H = SCREEN_H - 10 - LIST_Y

TAB_ROW_Y = SMALL_ROW_Y + SMALL_BUTTON_H + 10
GRID_ROWS, GRID_COLUMNS = 4, 16
GRID_CELL_W, GRID_CELL_H = 11, 24
GRID_W, GRID_H = GRID_COLUMNS * GRID_CELL_W, GRID_ROWS * GRID_CELL_H
PAD_W, PAD_H = 104, 104
PAD_CURSOR = 16
CUE_PAD_ROW_Y = TAB_ROW_Y + TAB_H + 10          # loop buttons: lit when switched on
HOT_CUE_ROW_Y = CUE_PAD_ROW_Y + CUE_PAD_H + 10  # hot-cue pads: lit when the program highlights them
PANEL_SHEET_Y = HOT_CUE_ROW_Y + CUE_PAD_H + 14
GRID_UP_XY = (10, PANEL_SHEET_Y)
GRID_SEL_XY = (GRID_UP_XY[0] + GRID_W + 10, PANEL_SHEET_Y)
PAD_UP_XY = (GRID_SEL_XY[0] + GRID_W + 10, PANEL_SHEET_Y)
PAD_CURSOR_XY = [(PAD_UP_XY[0] + PAD_W + 10, PANEL_SHEET_Y), (PAD_UP_XY[0] + PAD_W + 10 + PAD_CURSOR + 8,
                                                               PANEL_SHEET_Y)]   # up, over
GRID_OVER_XY = (PAD_CURSOR_XY[1][0] + PAD_CURSOR + 8, PANEL_SHEET_Y)

# Deck visuals: the platter with its default label, the play-live ring, the progress pie and the
# lit strip every level meter reveals (sheet positions).
WHEEL = 140
VISUALS_Y = PANEL_SHEET_Y + PAD_H + 10
WHEEL_XY = (10, VISUALS_Y)
WHEEL_LABEL_XY = (160, VISUALS_Y)
RING = 36
RING_XY = [(310, VISUALS_Y), (310 + RING + 8, VISUALS_Y)]      # up, flash
PIE_XY = [(400, VISUALS_Y), (400 + RING + 8, VISUALS_Y)]       # up, revealed
METER_XY = (500, VISUALS_Y)
METER_W, METER_H = 12, 150
# Beat displays: four blocks for the beat (and the bar) in the bar, and the drift meters that
# light from their middle; each has its dark picture and its lit one (sheet positions).
BEATPOS_W, BEATPOS_H = 64, 12
BEATDIFF_W, BEATDIFF_H = 80, 12
MIX_BEATDIFF_W, MIX_BEATDIFF_H = MIXER_W - 40, 8
BEATS_X = 530
BEAT_XY = [(BEATS_X, VISUALS_Y), (BEATS_X, VISUALS_Y + 16)]                  # up, lit
BAR_LIT_XY = (BEATS_X, VISUALS_Y + 32)
BEATDIFF_XY = [(BEATS_X, VISUALS_Y + 48), (BEATS_X, VISUALS_Y + 64)]          # up, lit
MIX_BEATDIFF_XY = [(BEATS_X, VISUALS_Y + 80), (BEATS_X, VISUALS_Y + 92)]      # up, lit


def tab_state_x(index):
    return 10 + index * (TAB_W + 8)


def deck_origin(deck):
    return 10 if deck == 0 else SCREEN_W - 10 - DECK_W


def pad_x(ox, index):
    return ox + 6 + index * (CUE_PAD_W + CUE_PAD_GAP)


FX_UNIT_W = 156
FX_KNOB_STEP = 52
FX_AXIS_W = 86
# The ten effects of a deck, in the order of the FX unit's list: on/off action and parameter names.
DECK_EFFECTS = ["cutofflp", "cutoffhp", "flanger", "echo", "beatwaw", "reverb", "bitcrusher", "pan", "delay",
                "tremolo"]


def effects_side(deck):
    """Where a deck's parts of the effects panel start, from the panel's edge inwards: the pad,
    the pad's axis choices, FX unit 1 and FX unit 2 (deck 1 mirrors deck 0 around the grid)."""
    pad = 20 if deck == 0 else SCREEN_W - 20 - PAD_W
    if deck == 0:
        axes = pad + PAD_W + 6
        unit1 = axes + FX_AXIS_W + 6
        unit2 = unit1 + FX_UNIT_W + 6
    else:
        axes = pad - 6 - FX_AXIS_W
        unit2 = axes - 6 - FX_UNIT_W
        unit1 = unit2 - 6 - FX_UNIT_W
    return dict(pad=pad, axes=axes, units=(unit1, unit2))


def effect_list(add, action, x, y, width, hint, deck):
    add("dropdownlist", action=action, posx=x, posy=y, width=width, height=SMALL_PAD_H, backcolor=FIELD_BACK,
        fontcolor="#E6E9EE", fontcolorinactive="#8A93A0", fontsize=10, fontalign="left", fontoffsetx=4,
        showdownarrow="true", hint=hint, deck=deck)


def small_pad(width):
    """A small button of the effects panel with its caption drawn over it."""
    origin, row_y = SMALL_PAD_ROWS[width]
    attrs = dict(width=width, height=SMALL_PAD_H, showlabel="true", fontcolor="#E6E9EE", fontsize=10)
    for index, state in enumerate(BUTTON_STATES):
        attrs[state + "x"] = origin + index * (width + 8)
        attrs[state + "y"] = row_y
    return attrs


def pad_axes(add, deck):
    """The effects the pad's two axes drive, each a list with previous and next under it."""
    d = dict(deck=deck)
    x, y0 = effects_side(deck)["axes"], PANEL_Y + 10
    for axis, y in (("x", y0), ("y", y0 + 54)):
        effect_list(add, "deck_padfx_choose_p" + axis, x, y, FX_AXIS_W,
                    "Effect the pad's %s axis drives" % axis.upper(), deck)
        add("button", action="deck_audio_fx_%s_prev" % axis, posx=x, posy=y + 26, caption="<",
            hint="Previous effect on the %s axis" % axis.upper(), **small_pad(HALF_W), **d)
        add("button", action="deck_audio_fx_%s_next" % axis, posx=x + FX_AXIS_W - HALF_W, posy=y + 26,
            caption=">", hint="Next effect on the %s axis" % axis.upper(), **small_pad(HALF_W), **d)


def effect_unit(add, deck, unit):
    """One FX unit of a deck: the effect list with previous, next and the on switch, and dry/wet
    and two parameter knobs with their names and values."""
    d = dict(deck=deck)
    x0 = effects_side(deck)["units"][unit - 1]
    y0 = PANEL_Y + 6
    base = "deck_fx%d" % unit
    effect_list(add, base + "_choose_fx", x0, y0 + 1, FX_UNIT_W - 3 * (NARROW_W + 2), "Effect of unit %d" % unit,
                deck)
    for index, (part, caption, hint) in enumerate([("prev", "<", "Previous effect"), ("next", ">", "Next effect"),
                                                   ("toggle", "ON", "Effect on or off")]):
        switch = {"isswitch": "true"} if part == "toggle" else {}
        add("button", action="%s_%s" % (base, part), posx=x0 + FX_UNIT_W - (3 - index) * NARROW_W - (2 - index) * 2,
            posy=y0 + 1, caption=caption, hint=hint, **small_pad(NARROW_W), **switch, **d)
    for index, (part, hint) in enumerate([("drywet", "Dry/wet of the effect"), ("param1", "First parameter"),
                                          ("param2", "Second parameter")]):
        cx = x0 + index * FX_KNOB_STEP
        add("textarea", action="%s_%s_label" % (base, part), posx=cx, posy=y0 + 28, width=FX_KNOB_STEP,
            height=14, fontsize=9, fontcolor="#A8AFBA", fontalign="center", hint=hint, **d)
        add("slider", action="%s_%s" % (base, part), posx=cx + (FX_KNOB_STEP - KNOB) // 2, posy=y0 + 44,
            width=KNOB, height=KNOB, hint=hint, **knob_art(), **d)
        add("textarea", action="%s_%s_val" % (base, part), posx=cx, posy=y0 + 96, width=FX_KNOB_STEP, height=14,
            fontsize=10, fontcolor="#E6E9EE", fontalign="center", hint=hint, **d)


def knob_art():
    return dict(isknob="true", cursorwidth=KNOB, cursorheight=KNOB, cursorupx=KNOB_XY[0][0],
                cursorupy=KNOB_XY[0][1], cursoroverx=KNOB_XY[1][0], cursorovery=KNOB_XY[1][1],
                progressmaskx=KNOB_ARC_XY[0], progressmasky=KNOB_ARC_XY[1])


def deck_effects(add, into, deck):
    """A deck's ten effects: their own buttons, knobs and values sit in a hidden group, as the
    units and controllers drive them."""
    d = dict(deck=deck)
    x0, y0 = effects_side(deck)["units"][0], PANEL_Y + 6
    into.append(add("group", action="_fx_effects", posx=x0, posy=y0, width=FX_UNIT_W, height=110,
                    hidden="true", hint="The deck's effects", **d))
    for effect in DECK_EFFECTS:
        base = "deck_fx_" + effect
        add("button", action=base, posx=x0, posy=y0, width=24, height=SMALL_BUTTON_H, isswitch="true",
            hint="Effect on or off", **small_button(), **d)
        for part in ("drywet", "param1", "param2"):
            add("slider", action="%s_%s" % (base, part), posx=x0, posy=y0, width=KNOB, height=KNOB,
                hint="Effect knob", **knob_art(), **d)
            add("textarea", action="%s_%s_val" % (base, part), posx=x0, posy=y0, width=84, height=14,
                fontsize=10, fontcolor="#E6E9EE", hint="Effect value", **d)
    into.pop()


def effects_panel(add, into):
    """Per deck the X-Y pad with the choice of its two effects, two FX units and the deck's
    effects; the step grid between the decks."""
    for deck in (0, 1):
        add("xypad", action="deck_padfx", deck=deck, posx=effects_side(deck)["pad"], posy=PANEL_Y + 10,
            width=PAD_W, height=PAD_H, upx=PAD_UP_XY[0], upy=PAD_UP_XY[1], cursorwidth=PAD_CURSOR,
            cursorheight=PAD_CURSOR, cursorupx=PAD_CURSOR_XY[0][0], cursorupy=PAD_CURSOR_XY[0][1],
            cursoroverx=PAD_CURSOR_XY[1][0], cursorovery=PAD_CURSOR_XY[1][1],
            hint="Effect pad: two effects at once, one on each axis")
    add("grid", action="_fx_grid", posx=(SCREEN_W - GRID_W) // 2, posy=PANEL_Y + 14, width=GRID_W,
        height=GRID_H, totalrows=GRID_ROWS, totalcolumns=GRID_COLUMNS, upx=GRID_UP_XY[0],
        upy=GRID_UP_XY[1], selx=GRID_SEL_XY[0], sely=GRID_SEL_XY[1], celloverx=GRID_OVER_XY[0],
        cellovery=GRID_OVER_XY[1], celloverw=GRID_CELL_W, celloverh=GRID_CELL_H,
        hint="Effect steps: a cell per beat")
    for deck in (0, 1):
        pad_axes(add, deck)
        effect_unit(add, deck, 1)
        effect_unit(add, deck, 2)
        deck_effects(add, into, deck)


def loop_and_cue_pads(add, deck, accent):
    """A deck's loop row (four lengths, in, out, halve, double, the length) and eight hot cues."""
    ox = deck_origin(deck)
    d = dict(deck=deck)
    loop_y, cue_y = CUE_PADS_Y + CUE_PAD_GAP, CUE_PADS_Y + 2 * CUE_PAD_GAP + CUE_PAD_H
    loops = [("deck_loop_1", "1", "Loop one beat"), ("deck_loop_2", "2", "Loop two beats"),
             ("deck_loop_4", "4", "Loop four beats"), ("deck_loop_8", "8", "Loop eight beats"),
             ("deck_loop_in_end", "IN", "Loop in, then loop end"), ("deck_loop_out", "OUT", "Leave the loop"),
             ("deck_loop_less", "1/2", "Halve the loop"), ("deck_loop_more", "x2", "Double the loop")]
    for index, (action, caption, hint) in enumerate(loops):
        switch = {"isswitch": "true"} if index < 4 else {}
        add("button", action=action, posx=pad_x(ox, index), posy=loop_y, width=CUE_PAD_W, height=CUE_PAD_H,
            caption=caption, showlabel="true", fontcolor="#E6E9EE", fontsize=11, hint=hint,
            **states_at(CUE_PAD_ROW_Y, CUE_PAD_W), **switch, **d)
    add("textarea", action="deck_loop_size", posx=pad_x(ox, 8), posy=loop_y + 3, width=DECK_W - 12 - 8 * (CUE_PAD_W + CUE_PAD_GAP),
        height=CUE_PAD_H - 6, fontsize=14, fontcolor=accent, fontalign="center", hint="Length of the loop in beats", **d)
    for pad in range(8):
        add("button", action="deck_cuepos_%d" % (pad + 1), posx=pad_x(ox, pad), posy=cue_y, width=CUE_PAD_W,
            height=CUE_PAD_H, caption=str(pad + 1), showlabel="true", fontcolor="#E6E9EE", fontsize=11,
            mouseoverdisabled="true", hint="Hot cue %d: set, then jump; hold or right-click to clear" % (pad + 1),
            **states_at(HOT_CUE_ROW_Y, CUE_PAD_W), **d)


SAMPLER_COLUMN_W = 150


def sampler_panel(add):
    """Eight sampler pads, each with the name of its sample and its volume knob, and the
    sampler's master volume at the right."""
    knob = dict(isknob="true", width=KNOB, height=KNOB, cursorwidth=KNOB, cursorheight=KNOB,
                cursorupx=KNOB_XY[0][0], cursorupy=KNOB_XY[0][1], cursoroverx=KNOB_XY[1][0],
                cursorovery=KNOB_XY[1][1], progressmaskx=KNOB_ARC_XY[0], progressmasky=KNOB_ARC_XY[1])
    for slot in range(1, 9):
        x = PANEL_X + 10 + (slot - 1) * SAMPLER_COLUMN_W
        add("button", action="sampler%d_play" % slot, posx=x, posy=PANEL_Y + 16, width=BUTTON_W, height=BUTTON_H,
            caption=str(slot), showlabel="true", fontcolor="#E6E9EE", fontsize=14,
            hint="Sampler %d: play; right-click stops; an empty pad asks for a sound" % slot, **play_button())
        add("slider", action="sampler%d_vol" % slot, posx=x + BUTTON_W + 12, posy=PANEL_Y + 10,
            hint="Sampler %d volume" % slot, **knob)
        add("textarea", action="sampler%d_name" % slot, posx=x, posy=PANEL_Y + 70, width=SAMPLER_COLUMN_W - 12,
            height=18, fontsize=11, fontcolor="#C9CED6", fontalign="left",
            hint="Sampler %d: the loaded sound; click to load another" % slot)
    add("slider", action="sampler_master_volume", posx=PANEL_X + 10 + 8 * SAMPLER_COLUMN_W, posy=PANEL_Y + 10,
        hint="Sampler master volume", **knob)


AUTOMIX_BUTTONS = [("autodj", "AUTO", "Automix: play the side list deck to deck"),
                   ("autodj_next", "NEXT", "Fade now to the other deck"),
                   ("autodj_to_left", "TO A", "Fade to deck A"),
                   ("autodj_to_right", "TO B", "Fade to deck B")]
AUTOMIX_PAD_W = 2 * CUE_PAD_W
# Their pictures: a row of six states right of the loop-button row in the sheet.
AUTOMIX_STATES_X, AUTOMIX_ROW_Y = 600, CUE_PAD_ROW_Y


# The decks panel's rows beside the grid: each deck's further controls, a row per kind.
DECK_PANEL_ROWS = [
    [("deck_setcue", "SETCUE", "Put the cue point at the play position"),
     ("deck_bend_down", "BEND-", "Slow the deck down while held"),
     ("deck_bend_up", "BEND+", "Speed the deck up while held"),
     ("deck_reset_pitch", "PITCH0", "Pitch back to zero"),
     ("deck_key_lock", "LOCK", "Key lock: tempo changes keep the key"),
     ("deck_key_down", "KEY-", "Key a step down"), ("deck_key_up", "KEY+", "Key a step up"),
     ("deck_synckey_reset", "KEY=", "Key back to the track's own"),
     ("deck_reverse", "REV", "Play backwards"), ("deck_brake", "BRAKE", "Stop like a turntable"),
     ("deck_unload", "EJECT", "Unload the track from the deck")],
    [("deck_skip_beat_prev", "<BEAT", "Jump a beat back"), ("deck_skip_beat", "BEAT>", "Jump a beat on"),
     ("deck_skip_bar_prev", "<BAR", "Jump a bar back"), ("deck_skip_bar", "BAR>", "Jump a bar on"),
     ("deck_search_left", "<<", "Search backwards while held"),
     ("deck_search_right", ">>", "Search forwards while held"),
     ("deck_back_to_top", "TOP", "Back to the start of the track"),
     ("deck_sd_zoom_less", "ZOOM-", "Waveform: show more of the track"),
     ("deck_sd_zoom_more", "ZOOM+", "Waveform: show less of the track"),
     ("deck_loop_reloop", "RELOOP", "Back into the last loop")],
    [("deck_monitor", "PFL", "Hear this deck in the headphones"),
     ("deck_cfassign_left", "XF A", "Crossfader: this deck on side A"),
     ("deck_cfassign_thru", "THRU", "Crossfader: this deck not on the crossfader"),
     ("deck_cfassign_right", "XF B", "Crossfader: this deck on side B"),
     ("deck_kill_high", "KILL H", "Cut the high band"), ("deck_kill_mid", "KILL M", "Cut the middle band"),
     ("deck_kill_low", "KILL L", "Cut the low band")],
]
# Buttons whose callback takes their new switch state (the program makes the others it lights
# switches itself).
DECK_PANEL_SWITCHES = {"deck_key_lock", "deck_monitor"}
DECK_PANEL_ROW_STEP = 28
DECK_PANEL_LABEL_W = 58


def decks_panel(add):
    """Each deck's beat grid and further controls, half the band each: the skin has grid controls,
    so a deck's tempo text opens the tap tempo window rather than the grid editor."""
    buttons = [("deck_edit_bpm_add_grid", "ADD", "Start a new grid section at the play position"),
               ("deck_edit_bpm_remove_grid", "DEL", "Remove the grid section at the play position"),
               ("deck_edit_bpm_movel", "<", "Move the grid earlier"),
               ("deck_edit_bpm_mover", ">", "Move the grid later"),
               ("deck_edit_bpm_downbeat", "BEAT1", "Put the first beat at the play position"),
               ("deck_edit_bpm_half", "/2", "Halve the tempo"), ("deck_edit_bpm_double", "x2", "Double the tempo"),
               ("deck_edit_bpm_less", "BPM-", "Slower: lengthen the beat a little"),
               ("deck_edit_bpm_more", "BPM+", "Faster: shorten the beat a little")]
    for deck in (0, 1):
        d = dict(deck=deck)
        x = PANEL_X + 10 + deck * (PANEL_W // 2)
        y = PANEL_Y + 10
        add("textarea", action="_decks_grid_label_" + "AB"[deck], posx=x, posy=y + 4, width=DECK_PANEL_LABEL_W - 2,
            height=14, caption="GRID " + "AB"[deck], fontsize=10, fontcolor="#A8AFBA", fontalign="left",
            hint="Beat grid of deck " + "AB"[deck], **d)
        effect_list(add, "deck_edit_bpm_choose_grid", x + DECK_PANEL_LABEL_W, y, 110, "Grid section to jump to", deck)
        for index, (action, caption, hint) in enumerate(buttons):
            add("button", action=action, posx=x + 174 + index * (HALF_W + 4), posy=y, caption=caption, hint=hint,
                **small_pad(HALF_W), **d)
        for row, controls in enumerate(DECK_PANEL_ROWS):
            row_y = y + (row + 1) * DECK_PANEL_ROW_STEP
            for index, (action, caption, hint) in enumerate(controls):
                extra = {"isswitch": "true"} if action in DECK_PANEL_SWITCHES else {}
                add("button", action=action, posx=x + DECK_PANEL_LABEL_W + index * (HALF_W + 4), posy=row_y,
                    caption=caption, hint=hint, **dict(small_pad(HALF_W), fontsize=9), **extra, **d)
        # The filter beside the kill buttons.
        filter_x = x + DECK_PANEL_LABEL_W + len(DECK_PANEL_ROWS[2]) * (HALF_W + 4) + 4
        filter_y = y + 3 * DECK_PANEL_ROW_STEP
        add("textarea", action="_label_deck_cutoff_filter_" + "AB"[deck], posx=filter_x, posy=filter_y + 5,
            width=44, height=12, caption="FILTER", fontsize=9, fontcolor="#A8AFBA", fontalign="left",
            hint="Filter", **d)
        add("backsolid", action="_filter_track_" + "AB"[deck], posx=filter_x + 46, posy=filter_y + 9, width=140,
            height=6, color=FIELD_BACK, hint="Filter", **d)
        add("slider", action="deck_cutoff_filter", posx=filter_x + 46, posy=filter_y - 1, width=140, height=24,
            cursorwidth=HCAP_W, cursorheight=HCAP_H, cursorupx=HCAP_XY[0][0], cursorupy=HCAP_XY[0][1],
            cursoroverx=HCAP_XY[1][0], cursorovery=HCAP_XY[1][1], hint="Cutoff of the deck's filter", **d)


def automix_state_x(index):
    return AUTOMIX_STATES_X + index * (AUTOMIX_PAD_W + 8)


def automix_buttons(add):
    """Automix in the strip under the mixer, between the decks' pads: the switch and the fade now
    in the first row, the fades to either side in the second."""
    left = MIXER_X + (MIXER_W - 2 * AUTOMIX_PAD_W - CUE_PAD_GAP) // 2
    for index, (action, caption, hint) in enumerate(AUTOMIX_BUTTONS):
        extra = {"isswitch": "true"} if action == "autodj" else {}
        add("button", action=action, posx=left + index % 2 * (AUTOMIX_PAD_W + CUE_PAD_GAP),
            posy=CUE_PADS_Y + CUE_PAD_GAP + index // 2 * (CUE_PAD_H + CUE_PAD_GAP), width=AUTOMIX_PAD_W,
            height=CUE_PAD_H, caption=caption, showlabel="true", fontcolor="#E6E9EE", fontsize=11, hint=hint,
            **{state + axis: value for index, state in enumerate(BUTTON_STATES)
               for axis, value in (("x", automix_state_x(index)), ("y", AUTOMIX_ROW_Y))}, **extra)


def draw_automix_strip(cr):
    fill_rounded(cr, MIXER_X, CUE_PADS_Y, MIXER_W, CUE_PADS_H, 5, PANEL_EDGE)
    fill_rounded(cr, MIXER_X + 1, CUE_PADS_Y + 1, MIXER_W - 2, CUE_PADS_H - 2, 4, PANEL)


def draw_automix_states(cr):
    for index, state in enumerate(BUTTON_STATES):
        draw_button(cr, automix_state_x(index), AUTOMIX_ROW_Y, state, PLAY_LIT, AUTOMIX_PAD_W, CUE_PAD_H)


def about_and_info_buttons(add):
    """The top bar's small buttons for the info window and the about box, between the tabs and the
    clock."""
    add("button", action="show_info_window", posx=480, posy=9, caption="INFO", hint="Show the info window",
        **small_pad(HALF_W))
    add("button", action="about", posx=525, posy=9, caption="ABOUT", hint="About this program",
        **small_pad(HALF_W))


def learn_button(add):
    """The learn switch in the top bar: while it is lit, a click picks a control and the next key or
    MIDI message is bound to it."""
    add("button", action="learn", posx=1110, posy=4, width=BUTTON_W, height=32, **plain_button(),
        isswitch="true", caption="LEARN", showlabel="true", fontcolor="#E6E9EE", fontsize=11,
        hint="Bind a key or MIDI control to a control")


def window_buttons(add):
    """Minimize, full screen and close of the main window, in the top bar's right corner."""
    buttons = [("minimize", "_", "Minimize the window"), ("maximize", "[ ]", "Full screen on or off"),
               ("close", "X", "Close the program")]
    for index, (action, caption, hint) in enumerate(buttons):
        add("button", action=action, posx=1188 + index * (NARROW_W + 2), posy=9, caption=caption, hint=hint,
            **small_pad(NARROW_W))


def video_panel(add):
    """The video output window: the button that opens it (hidden while the window shows)."""
    add("button", action="enable_video", posx=PANEL_X + 10, posy=PANEL_Y + 16, width=BUTTON_W, height=BUTTON_H,
        caption="SCREEN", showlabel="true", fontcolor="#E6E9EE", fontsize=12,
        hint="Open the video output window", **plain_button())


def video_mix_controls(add):
    """Beside the screen button: each deck's video effect, the transition, the overlay page and
    the audio shader, the switch that shows the overlays over the video and the button that opens
    the overlays editor."""
    x, y, width = PANEL_X + 10 + BUTTON_W + 24, PANEL_Y + 16, 128
    label = dict(height=16, fontsize=10, fontcolor="#8A93A0", fontalign="left")
    choices = [("dropdown_video_fx", 0, "FX DECK A", "Video effect of deck A"),
               ("dropdown_video_fx", 1, "FX DECK B", "Video effect of deck B"),
               ("dropdown_video_transition", -1, "TRANSITION", "How the crossfader mixes the two videos"),
               ("dropdown_video_overlay", -1, "OVERLAY PAGE", "Overlay page shown over the video"),
               ("dropdown_video_shader", -1, "SHADER", "Audio-reactive shader; add or edit shaders here")]
    for index, (action, deck, caption, hint) in enumerate(choices):
        left = x + index * (width + 12)
        add("textarea", action="_video_label_%d" % index, posx=left, posy=y, width=width, caption=caption, **label)
        add("dropdownlist", action=action, posx=left, posy=y + 18, width=width, height=FIELD_H,
            backcolor=FIELD_BACK, fontcolor="#E6E9EE", fontcolorinactive="#8A93A0", fontsize=11,
            fontalign="left", fontoffsetx=4, showdownarrow="true", hint=hint, deck=deck)
    overlays_x = x + len(choices) * (width + 12)
    add("button", action="enable_video_overlays", posx=overlays_x, posy=y + 12,
        width=BUTTON_W, height=BUTTON_H, caption="OVERLAYS", showlabel="true", isswitch="true",
        fontcolor="#E6E9EE", fontsize=11, hint="Show the overlays over the video", **plain_button())
    # Under the switch: the mixed video's screens take the panel's right end.
    add("button", action="show_video_overlays", posx=overlays_x, posy=y + 12 + BUTTON_H + 8,
        width=BUTTON_W, height=BUTTON_H, caption="EDIT", showlabel="true", fontcolor="#E6E9EE", fontsize=11,
        hint="Edit the overlays: texts, pictures and videos over the video", **plain_button())


def video_mix_screens(add):
    """At the panel's right end: each deck's picture beside the mixed output, and the video
    crossfader under them."""
    deck_w, deck_h, mix_w, mix_h, gap = 96, 54, 144, 81, 8
    right = PANEL_X + PANEL_W - 12
    left = right - (2 * deck_w + mix_w + 2 * gap)
    y = PANEL_Y + 8
    label = dict(height=14, fontsize=9, fontcolor="#8A93A0", fontalign="center")
    for deck, dx, caption in ((0, 0, "DECK A"), (1, deck_w + mix_w + 2 * gap, "DECK B")):
        add("video", action="deck_video", posx=left + dx, posy=y, width=deck_w, height=deck_h, deck=deck,
            hint="Video of deck %s" % caption[-1])
        add("textarea", action="_video_deck_label_%d" % deck, posx=left + dx, posy=y + deck_h + 4, width=deck_w,
            caption=caption, **label)
    add("video", action="video_preview", posx=left + deck_w + gap, posy=y, width=mix_w, height=mix_h,
        hint="The mixed video; click to open the video window")
    add("slider", action="cf_video", posx=left, posy=y + mix_h + 6, width=right - left, height=24,
        cursorwidth=HCAP_W, cursorheight=HCAP_H, cursorupx=HCAP_XY[0][0], cursorupy=HCAP_XY[0][1],
        cursoroverx=HCAP_XY[1][0], cursorovery=HCAP_XY[1][1], hint="Video crossfader")


def latency_setting(add):
    """The sound card's block size in the top bar: a slider over the exponents the devices
    allow, and the latency it gives in milliseconds and frames."""
    x, y = 788, 8
    add("backsolid", action="_latency_track", posx=x, posy=y + 9, width=56, height=6, color=FIELD_BACK,
        roundrectradius=3, hint="Latency")
    add("slider", action="cfg_latency", posx=x, posy=y, width=56, height=24, cursorwidth=HCAP_W,
        cursorheight=HCAP_H, cursorupx=HCAP_XY[0][0], cursorupy=HCAP_XY[0][1], cursoroverx=HCAP_XY[1][0],
        cursorovery=HCAP_XY[1][1], hint="Sound card latency: smaller reacts sooner, larger plays safer")
    add("textarea", action="cfg_latency_value", posx=x + 62, posy=y + 4, width=76, height=16, fontsize=11,
        fontcolor="#A8AFBA", fontalign="left", hint="Latency of the sound card")


def record_panel(add):
    """The recording buttons and the time recorded (or streamed) so far."""
    x, y = PANEL_X + 20, PANEL_Y + 20
    add("button", action="recording", posx=x, posy=y, width=BUTTON_W, height=BUTTON_H, caption="REC",
        showlabel="true", isswitch="true", fontcolor="#E6E9EE", fontsize=12,
        hint="Record the mix to a file; right-click to broadcast or record video", **plain_button())
    add("button", action="recording_audio", posx=x + BUTTON_W + 12, posy=y, width=BUTTON_W, height=BUTTON_H,
        caption="AUDIO", showlabel="true", isswitch="true", fontcolor="#E6E9EE", fontsize=12,
        hint="Record the mix to an audio file", **plain_button())
    add("textarea", action="record_time", posx=x + 2 * (BUTTON_W + 12), posy=y + 6, width=120, height=24,
        fontsize=16, fontcolor="#E6E9EE", fontalign="left", hint="Time recorded or streamed")


def karaoke_panel(add):
    """The karaoke show: the next singer onto deck A, the preview (or filler) player with its
    position, random picks and removing rows; the filler's position beside them."""
    x, y = PANEL_X + 20, PANEL_Y + 16
    buttons = [("load_next_singer", "NEXT", False, "Load the next singer's song onto deck A"),
               ("ss_preview", "PREVIEW", True,
                "Pre-listen the selected song, or play filler music between singers; right-click for the next"),
               ("random", "RANDOM", True, "Pick automix and filler songs at random"),
               ("remove", "REMOVE", False, "Remove the selected rows from the list")]
    for index, (action, caption, switch, hint) in enumerate(buttons):
        extra = {"isswitch": "true"} if switch else {}
        add("button", action=action, posx=x + index * (BUTTON_W + 12), posy=y, width=BUTTON_W, height=BUTTON_H,
            caption=caption, showlabel="true", fontcolor="#E6E9EE", fontsize=12, hint=hint, **extra,
            **plain_button())
    sliders = [("preview", "PREVIEW", "Position of the song being previewed (or of the filler music)"),
               ("filler_player_pos", "FILLER", "Position of the filler music")]
    slider_x = x + len(buttons) * (BUTTON_W + 12) + 20
    for index, (action, caption, hint) in enumerate(sliders):
        row_y = y + index * 30
        add("textarea", action="_karaoke_%s_label" % action, posx=slider_x, posy=row_y + 5, width=70, height=16,
            fontsize=11, fontcolor="#A8AFBA", fontalign="left", caption=caption, hint=hint)
        add("backsolid", action="_karaoke_%s_track" % action, posx=slider_x + 76, posy=row_y + 9, width=300, height=6,
            color=FIELD_BACK, roundrectradius=3, hint=hint)
        add("slider", action=action, posx=slider_x + 76, posy=row_y, width=300, height=24, cursorwidth=HCAP_W,
            cursorheight=HCAP_H, cursorupx=HCAP_XY[0][0], cursorupy=HCAP_XY[0][1], cursoroverx=HCAP_XY[1][0],
            cursorovery=HCAP_XY[1][1], hint=hint)


# The library browser: a column left of the track list, with its row icons in the sheet.
BROWSER_ICON = 16
BROWSER_ICONS_XY = (740, VISUALS_Y)   # icon 0 (none) first, then 1 to 11


def browser_column(add, list_colours):
    """The browser of playlists, history and folders beside the track list."""
    add("browser", action="browser", posx=BROWSER_X, posy=LIST_Y, width=BROWSER_W, height=LIST_H, fontsize=12,
        linesize=24, iconx=BROWSER_ICONS_XY[0], icony=BROWSER_ICONS_XY[1], iconsize=BROWSER_ICON, iconspace=0,
        hint="Collection, lists and folders",
        **{name: list_colours[name] for name in ("fontcolor", "cursorcolor", "cursorcoloractive", "linecolor1",
                                                  "linecolor2")})


def draw_browser_icons(cr):
    """Row icons, one 16-unit cell each: 1 collection, 2 special lists, 4 history, 5 search,
    6 user lists, 7 a plugin's rows, 8 favourites, 9 folder, 10 open folder, 11 folder with
    subfolders or drive."""
    x0, y0 = BROWSER_ICONS_XY
    cr.set_source_rgb(*INK)
    cr.rectangle(x0, y0, 12 * BROWSER_ICON, BROWSER_ICON)
    cr.fill()
    cr.set_line_width(1.5)

    def cell(index):
        return x0 + index * BROWSER_ICON, y0

    x, y = cell(1)                                   # collection: a record
    cr.set_source_rgb(*CAP)
    cr.arc(x + 8, y + 8, 6.5, 0, 2 * math.pi)
    cr.fill()
    cr.set_source_rgb(*ACCENT_A)
    cr.arc(x + 8, y + 8, 2, 0, 2 * math.pi)
    cr.fill()
    x, y = cell(2)                                   # special lists: a star
    cr.set_source_rgb(*ACCENT_B)
    for point in range(10):
        radius = 7 if point % 2 == 0 else 3
        angle = -math.pi / 2 + point * math.pi / 5
        (cr.move_to if point == 0 else cr.line_to)(x + 8 + radius * math.cos(angle), y + 8 + radius * math.sin(angle))
    cr.close_path()
    cr.fill()
    x, y = cell(4)                                   # history: a clock
    cr.set_source_rgb(*CAP)
    cr.arc(x + 8, y + 8, 6, 0, 2 * math.pi)
    cr.move_to(x + 8, y + 4)
    cr.line_to(x + 8, y + 8)
    cr.line_to(x + 11, y + 10)
    cr.stroke()
    x, y = cell(5)                                   # search results: a magnifier
    cr.arc(x + 7, y + 7, 4.5, 0, 2 * math.pi)
    cr.move_to(x + 10.5, y + 10.5)
    cr.line_to(x + 14, y + 14)
    cr.stroke()
    x, y = cell(6)                                   # user lists: lines
    cr.set_source_rgb(*ACCENT_A)
    for row in range(3):
        cr.rectangle(x + 2, y + 3 + row * 4, 12, 2)
    cr.fill()
    x, y = cell(7)                                   # a plugin's rows: a note
    cr.set_source_rgb(*CAP)
    cr.arc(x + 6, y + 12, 2.5, 0, 2 * math.pi)
    cr.fill()
    cr.rectangle(x + 7.5, y + 2, 1.5, 10)
    cr.rectangle(x + 7.5, y + 2, 5, 1.5)
    cr.fill()
    x, y = cell(8)                                   # favourites: a heart
    cr.set_source_rgb(0.90, 0.30, 0.40)
    cr.arc(x + 5.5, y + 6, 3, math.pi, 0)
    cr.arc(x + 10.5, y + 6, 3, math.pi, 0)
    cr.line_to(x + 8, y + 14)
    cr.close_path()
    cr.fill()
    for index, open_folder in ((9, False), (10, True), (11, False)):
        x, y = cell(index)                           # folders
        cr.set_source_rgb(0.85, 0.70, 0.35)
        cr.rectangle(x + 1, y + 3, 6, 2)
        cr.rectangle(x + 1, y + 4, 14, 10)
        cr.fill()
        if open_folder:
            cr.set_source_rgb(0.95, 0.82, 0.50)
            cr.move_to(x + 3, y + 7)
            cr.line_to(x + 15, y + 7)
            cr.line_to(x + 14, y + 14)
            cr.line_to(x + 1, y + 14)
            cr.close_path()
            cr.fill()
        if index == 11:
            cr.set_source_rgb(*INK)
            cr.rectangle(x + 4, y + 8, 8, 1.5)
            cr.rectangle(x + 4, y + 11, 8, 1.5)
            cr.fill()


# Background analysis: how many tracks are left and a turning spinner, in the list bar left of the
# side-list chooser; the per-frame update shows both only while tracks are analysed.
SPINNER = 18
SPINNER_XY = (1240, VISUALS_Y)


def background_tasks(add):
    add("image", action="img_background_tasks_spinner", posx=762, posy=LIST_BAR_Y + (FIELD_H - SPINNER) // 2,
        width=SPINNER, height=SPINNER, upx=SPINNER_XY[0], upy=SPINNER_XY[1], hidden="true",
        hint="Tracks are being analysed")
    add("textarea", action="background_tasks_remaining", posx=784, posy=LIST_BAR_Y + 4, width=78, height=16,
        fontsize=11, fontcolor="#A8AFBA", fontalign="left", hidden="true", hint="Tracks still to analyse")


def draw_background_tasks(cr):
    x, y = SPINNER_XY
    cr.set_source_rgb(*ACCENT_A)
    cr.set_line_width(3)
    cr.arc(x + SPINNER / 2, y + SPINNER / 2, SPINNER / 2 - 2, 0, 1.5 * math.pi)
    cr.stroke()


def list_dialog_buttons(add):
    """Adding music and editing the selected track's tags, on the list bar between the search field
    and the side list's chooser."""
    add("button", action="add", posx=910, posy=LIST_BAR_Y + 1, caption="ADD", hint="Add files, a folder or a list",
        **small_pad(HALF_W))
    add("button", action="list_tag_edit", posx=955, posy=LIST_BAR_Y + 1, caption="TAGS",
        hint="Edit the tags of the selected track", **small_pad(HALF_W))


def list_command_buttons(add):
    """The list bar between the search field and the setup button: singer search and reset beside
    the field, the media filters, the colour marks of the cursor row, then the list's own
    commands (new, delete, sort menu, shuffle, clear)."""
    y = LIST_BAR_Y + 1
    add("button", action="search_singers", posx=SEARCH_X + SEARCH_W + 4, posy=y, caption="S:",
        hint="Search singers instead of songs", **small_pad(NARROW_W))
    add("button", action="search_stop", posx=SEARCH_X + SEARCH_W + 30, posy=y, caption="X",
        hint="Clear the search", **small_pad(NARROW_W))
    filters = [("list_filter_all", "ALL", "Show every track"), ("list_filter_audio", "AUD", "Show audio only"),
               ("list_filter_video", "VID", "Show videos only"), ("list_filter_karaoke", "KAR", "Show karaoke only")]
    for index, (action, caption, hint) in enumerate(filters):
        add("button", action=action, posx=SEARCH_X + SEARCH_W + 58 + index * (LIST_FILTER_W + 2), posy=y, caption=caption, hint=hint,
            **small_pad(LIST_FILTER_W))
    colours = [("list_color_clear", "-", "Remove the colour mark")]
    colours += [("list_color_%d" % n, str(n), "Mark the track with colour %d" % n) for n in range(1, 8)]
    for index, (action, caption, hint) in enumerate(colours):
        add("button", action=action, posx=418 + index * (LIST_MARK_W + 2), posy=y, caption=caption, hint=hint,
            **small_pad(LIST_MARK_W))
    commands = [("list_new", "NEW", "New list"), ("list_delete", "DEL", "Delete the selected list"),
                ("list_sort", "SORT", "Sort the list"), ("shuffle", "SHUF", "Shuffle the list"),
                ("clear", "CLR", "Clear the list")]
    for index, (action, caption, hint) in enumerate(commands):
        add("button", action=action, posx=580 + index * (LIST_COMMAND_W + 2), posy=y, caption=caption, hint=hint,
            **small_pad(LIST_COMMAND_W))


def preferences_button(add):
    """The preferences window (sound card, routing, skin, controllers), on the list bar left of the
    list buttons."""
    add("button", action="cfg", posx=865, posy=LIST_BAR_Y + 1, caption="SETUP",
        hint="Preferences: sound card, routing, skin and controllers", **small_pad(HALF_W))


def controller_buttons(add):
    """Reconnecting the MIDI and HID controllers (after plugging one in that was not found), in the
    mixer column right of the master volume."""
    add("button", action="reload_midi", posx=692, posy=74, caption="MIDI",
        hint="Connect the MIDI and HID controllers again", **small_pad(HALF_W))


# The browser, the current list and the side list side by side, with a splitter between each
# two that the user drags to move their border (the program keeps the layout per skin file). The
# grip picture sits in the sheet, so a moved splitter leaves no copy of itself on the background.
SPLITTER_W = 8
BROWSER_X, BROWSER_W = 10, 240
BROWSER_SPLITTER_X = BROWSER_X + BROWSER_W + 1
PLAYLIST_X = BROWSER_SPLITTER_X + SPLITTER_W + 1
SIDELIST_W = 310
SIDELIST_X = SCREEN_W - 10 - SIDELIST_W
LIST_SPLITTER_X = SIDELIST_X - SPLITTER_W - 1
PLAYLIST_W = LIST_SPLITTER_X - 1 - PLAYLIST_X
SPLITTER_GRIP_XY = (1262, 1084)


def list_splitters(nodes, add):
    """Places the browser and the two track lists in their columns (adding a plain browser
    when the layout has none yet) and puts the two splitters between them."""
    columns = {"browser": (BROWSER_X, BROWSER_W), "playlist": (PLAYLIST_X, PLAYLIST_W),
               "sidelist": (SIDELIST_X, SIDELIST_W)}
    placed = set()
    for element, attrs in walk(nodes):
        if attrs.get("action") in columns and element in ("browser", "list"):
            attrs["posx"], attrs["width"] = columns[attrs["action"]]
            placed.add(attrs["action"])
    if "browser" not in placed:
        add("browser", action="browser", posx=BROWSER_X, posy=LIST_Y, width=BROWSER_W, height=LIST_H,
            hint="Library: collection, lists and folders")
    splitters = [("img_splitter_browser", BROWSER_SPLITTER_X, "Drag to widen the browser or the track list"),
                 ("img_splitter_list", LIST_SPLITTER_X, "Drag to widen the track list or the side list")]
    for action, x, hint in splitters:
        add("image", action=action, posx=x, posy=LIST_Y, width=SPLITTER_W, height=LIST_H,
            upx=SPLITTER_GRIP_XY[0], upy=SPLITTER_GRIP_XY[1], issplitter="true", hint=hint)


def draw_splitter_grip(cr):
    x, y = SPLITTER_GRIP_XY
    fill_rounded(cr, x + 1, y, SPLITTER_W - 2, LIST_H, 3, PANEL)
    cr.set_source_rgb(*CAP)
    for dot in (-8, 0, 8):
        cr.arc(x + SPLITTER_W / 2, y + LIST_H / 2 + dot, 1.5, 0, 2 * math.pi)
        cr.fill()


def layout():
    """Every node of the skin: (element, attributes, children) in drawing order; only groups
    have children."""
    nodes = []
    into = [nodes]                    # the list new nodes go to: the window's or a group's
    in_panel = [False]                # the panels share one band: their tracks and rings are their own

    def add(element, **attrs):
        # Texts and button labels are drawn over the background, not on a box of their own.
        if element == "textarea" or attrs.get("showlabel") == "true":
            attrs["transparent"] = "true"
        if element == "slider" and in_panel[0] and not attrs["action"].startswith("deck_fx_"):
            deck = {"deck": attrs["deck"]} if "deck" in attrs else {}
            add("backsolid", action="_under_" + attrs["action"], color=hex_colour(TRACK), hint=attrs.get("hint", ""),
                **slider_track(attrs), **deck)
        # A knob lights the arc up to its value with the ring picture, cut by the same ring.
        if attrs.get("isknob") == "true":
            attrs["selx"], attrs["sely"] = KNOB_ARC_XY
        children = [] if element == "group" else None
        into[-1].append((element, attrs, children))
        return children

    add("image", action="_background", posx=0, posy=0, width=SCREEN_W, height=SCREEN_H, upx=0, upy=0,
        hint="NorvikDecks")
    add("backsolid", action="_topbar", posx=0, posy=0, width=SCREEN_W, height=40, color="#1A1D23",
        hint="Top bar")
    add("textarea", action="time", posx=580, posy=8, width=120, height=24, fontsize=16, fontcolor="#E6E9EE",
        fontalign="center", hint="Clock")
    learn_button(add)
    for index, (name, caption, hint) in enumerate(PANELS):
        add("button", action="_tab_" + name, posx=10 + index * (TAB_W + 6), posy=7, width=TAB_W, height=TAB_H,
            isswitch="true", **tab_button(), caption=caption, showlabel="true", fontcolor="#E6E9EE", fontsize=11,
            hint="Show the " + hint.lower() + " panel")
    add("button", action="limiter", posx=708, posy=10, width=BUTTON_W, height=SMALL_BUTTON_H, caption="LIMITER",
        showlabel="true", isswitch="true", fontcolor="#E6E9EE", fontsize=10, hint="Master limiter",
        **small_button())
    about_and_info_buttons(add)
    latency_setting(add)
    add("textarea", action="_label_pitch_range", posx=930, posy=12, width=80, height=16, caption="PITCH RANGE",
        fontsize=11, fontcolor="#A8AFBA", fontalign="right", hint="Range of the pitch sliders")
    add("dropdownlist", action="cfg_pitch_range", posx=1014, posy=8, width=90, height=FIELD_H, caption="-",
        backcolor=FIELD_BACK, fontcolor="#E6E9EE", fontcolorinactive="#8A93A0", fontsize=12, fontalign="left",
        fontoffsetx=6, showdownarrow="true", hint="Range of the pitch sliders")
    window_buttons(add)

    for deck in (0, 1):
        ox = deck_origin(deck)
        accent = "#1A9EDB" if deck == 0 else "#F28C1F"
        d = dict(deck=deck)
        name = "A" if deck == 0 else "B"
        add("backsolid", action="_deck" + name, posx=ox, posy=DECK_Y, width=DECK_W, height=DECK_H,
            color="#00000000", roundrectradius=6, hint="Deck " + name, **d)
        add("textarea", action="deck_titlename", posx=ox + 10, posy=60, width=380, height=22, fontsize=15,
            fontcolor="#F2F4F7", fontalign="left", hint="Title of the loaded track", **d)
        add("textarea", action="deck_artistname", posx=ox + 10, posy=84, width=380, height=18, fontsize=12,
            fontcolor="#A8AFBA", fontalign="left", hint="Artist of the loaded track", **d)
        add("textarea", action="deck_bpm", posx=ox + 400, posy=60, width=100, height=22, fontsize=15,
            fontcolor=accent, fontalign="right", hint="Tempo in beats per minute", **d)
        add("textarea", action="deck_elapsed", posx=ox + 10, posy=106, width=120, height=18, fontsize=12,
            fontcolor="#E6E9EE", fontalign="left", hint="Time played", **d)
        # Where the deck stands in its bar and how far its beat is from the heard deck's.
        add("beatpos", action="deck_beatpos", posx=ox + 150, posy=109, width=BEATPOS_W, height=BEATPOS_H,
            upx=BEAT_XY[0][0], upy=BEAT_XY[0][1], onx=BEAT_XY[1][0], ony=BEAT_XY[1][1],
            hint="Beat in the bar", **d)
        add("beatpos", action="deck_barpos", posx=ox + 222, posy=109, width=BEATPOS_W, height=BEATPOS_H,
            upx=BEAT_XY[0][0], upy=BEAT_XY[0][1], onx=BAR_LIT_XY[0], ony=BAR_LIT_XY[1],
            hint="Bar in the phrase of four", **d)
        add("beatdiff", action="deck_beatdiff", posx=ox + 294, posy=109, width=BEATDIFF_W, height=BEATDIFF_H,
            upx=BEATDIFF_XY[0][0], upy=BEATDIFF_XY[0][1], onx=BEATDIFF_XY[1][0], ony=BEATDIFF_XY[1][1],
            hint="Beat ahead (right) or behind (left) the deck you hear", **d)
        add("textarea", action="deck_remained", posx=ox + 380, posy=106, width=120, height=18, fontsize=12,
            fontcolor="#E6E9EE", fontalign="right", hint="Time left", **d)
        add("slider", action="deck_pos", posx=ox + 10, posy=128, width=490, height=40, datacolor=accent,
            cursorwidth=POS_CURSOR_W, cursorheight=40, cursorupx=POS_CURSOR_XY[0], cursorupy=POS_CURSOR_XY[1],
            hint="Position in the track: click to jump", **d)
        add("backsolid", action="_jog" + name, posx=ox + 10, posy=176, width=140, height=140,
            color="#0A0C0F", roundrectradius=70, hint="Jog wheel", **d)
        for index, knob in enumerate(["deck_gain", "deck_eq_high", "deck_eq_mid", "deck_eq_low"]):
            hints = {"deck_gain": "Gain", "deck_eq_high": "High band", "deck_eq_mid": "Middle band",
                     "deck_eq_low": "Low band"}
            control_label(add, knob, ox + 170 + index * 72 - 8, 168, KNOB + 16, hints[knob], name, d)
            add("slider", action=knob, posx=ox + 170 + index * 72, posy=180, width=KNOB, height=KNOB,
                isknob="true", cursorwidth=KNOB, cursorheight=KNOB, cursorupx=KNOB_XY[0][0],
                cursorupy=KNOB_XY[0][1], cursoroverx=KNOB_XY[1][0], cursorovery=KNOB_XY[1][1],
                progressmaskx=KNOB_ARC_XY[0], progressmasky=KNOB_ARC_XY[1], hint=hints[knob], **d)
        add("backsolid", action="_wave" + name, posx=ox + 160, posy=234, width=270, height=34,
            color="#0A0C0F", hint="Scrolling waveform", **d)
        buttons = [("deck_play_pause", "PLAY", "Play or pause"), ("deck_cue", "CUE", "Cue point"),
                   ("deck_sync", "SYNC", "Match the tempo of the other deck"),
                   ("deck_load", "LOAD", "Load the selected track")]
        for index, (action, caption, hint) in enumerate(buttons):
            states = play_button() if action == "deck_play_pause" else plain_button()
            extra = {"isswitch": "true"} if action == "deck_play_pause" else {}
            add("button", action=action, posx=ox + 160 + index * 76, posy=276, width=BUTTON_W, height=BUTTON_H,
                caption=caption, showlabel="true", fontcolor="#E6E9EE", fontsize=12, hint=hint,
                **states, **extra, **d)
        # Key match under SYNC, tap tempo under LOAD; the key text sits under the tempo.
        for action, caption, hint, x in [("deck_synckey", "KEY", "Match the key of the other deck", ox + 312),
                                         ("deck_edit_bpm_tapbeat", "TAP", "Tap the tempo", ox + 388)]:
            add("button", action=action, posx=x, posy=316, width=BUTTON_W, height=SMALL_BUTTON_H,
                caption=caption, showlabel="true", fontcolor="#E6E9EE", fontsize=10, hint=hint,
                **small_button(), **d)
        add("textarea", action="deck_pitch_key_label", posx=ox + 400, posy=84, width=100, height=18, fontsize=12,
            fontcolor="#E6E9EE", fontalign="right", hint="Key as played, after its shift", **d)
        control_label(add, "deck_pitch", ox + 468, 168, 44, "Pitch", name, d)
        add("slider", action="deck_pitch", posx=ox + 476, posy=176, width=24, height=140,
            cursorwidth=VCAP_W, cursorheight=VCAP_H, cursorupx=VCAP_XY[0][0], cursorupy=VCAP_XY[0][1],
            cursoroverx=VCAP_XY[1][0], cursorovery=VCAP_XY[1][1], hint="Pitch", **d)
        vx = MIXER_X + 16 if deck == 0 else MIXER_X + MIXER_W - 16 - 24
        control_label(add, "deck_volume", vx - 8, 116, 40, "Deck volume", name, d)
        add("slider", action="deck_volume", posx=vx, posy=130, width=24, height=150,
            cursorwidth=VCAP_W, cursorheight=VCAP_H, cursorupx=VCAP_XY[0][0], cursorupy=VCAP_XY[0][1],
            cursoroverx=VCAP_XY[1][0], cursorovery=VCAP_XY[1][1], hint="Deck volume", **d)
        mx = MIXER_X + 50 if deck == 0 else MIXER_X + MIXER_W - 50 - 12
        add("backsolid", action="_meter" + name, posx=mx, posy=130, width=12, height=150,
            color="#0A0C0F", hint="Level meter", **d)
        loop_and_cue_pads(add, deck, accent)
        # The platter over its disc, the waveform over its box, the ring and the pie right of the
        # knobs and the waveform, the channel's meters in its meter track.
        add("wheel", action="deck_wheel", posx=ox + 10, posy=176, width=WHEEL, height=WHEEL, upx=WHEEL_XY[0],
            upy=WHEEL_XY[1], defimgx=WHEEL_LABEL_XY[0], defimgy=WHEEL_LABEL_XY[1], showartwork="true",
            spinartwork="true", clipartwork="true", clipartworksize=0.7,
            hint="Jog wheel: drag to scratch or nudge", **d)
        add("sounddisplay", action="sd_deck", posx=ox + 160, posy=234, width=270, height=34, datacolor=accent,
            dataflashcolor="#E8483C", cuecolor="#F2D14B", loopcolor="#3CC86E", cursorcolor="#FFFFFF",
            hint="Waveform around the play position: drag to scratch", **d)
        add("playlive", action="deck_playlive", posx=ox + 436, posy=182, width=RING, height=RING,
            upx=RING_XY[0][0], upy=RING_XY[0][1], downx=RING_XY[1][0], downy=RING_XY[1][1], radius=17,
            cursorsize=5, cursorcolor=accent, trailcursorcolor="#1A1D23", hint="Turns while the deck plays", **d)
        add("rounded_progress", action="deck_progress", posx=ox + 436, posy=233, width=RING, height=RING,
            upx=PIE_XY[0][0], upy=PIE_XY[0][1], selx=PIE_XY[1][0], sely=PIE_XY[1][1], innerradius=7,
            hint="Played part of the track", **d)
        for side, dx in (("l", 2), ("r", 7)):
            add("vumeter", action="vm_deck" + side, posx=mx + dx, posy=132, width=3, height=146,
                upx=METER_XY[0], upy=METER_XY[1] + METER_H - 146, hint="Deck level", **d)

    control_label(add, "master_volume", MIXER_X + (MIXER_W - 64) // 2, 110, 64, "Master volume", "", {})
    add("slider", action="master_volume", posx=MIXER_X + (MIXER_W - KNOB) // 2, posy=60, width=KNOB, height=KNOB,
        isknob="true", cursorwidth=KNOB, cursorheight=KNOB, cursorupx=KNOB_XY[0][0], cursorupy=KNOB_XY[0][1],
        cursoroverx=KNOB_XY[1][0], cursorovery=KNOB_XY[1][1], progressmaskx=KNOB_ARC_XY[0],
        progressmasky=KNOB_ARC_XY[1], hint="Master volume")
    add("slider", action="crossfader", posx=MIXER_X + 20, posy=300, width=MIXER_W - 40, height=28,
        cursorwidth=HCAP_W, cursorheight=HCAP_H, cursorupx=HCAP_XY[0][0], cursorupy=HCAP_XY[0][1],
        cursoroverx=HCAP_XY[1][0], cursorovery=HCAP_XY[1][1], hint="Crossfader")
    add("beatdiff", action="beatdiff", posx=MIXER_X + 20, posy=288, width=MIX_BEATDIFF_W, height=MIX_BEATDIFF_H,
        upx=MIX_BEATDIFF_XY[0][0], upy=MIX_BEATDIFF_XY[0][1], onx=MIX_BEATDIFF_XY[1][0], ony=MIX_BEATDIFF_XY[1][1],
        hint="How far the decks' beats drift apart")
    add("backsolid", action="_masterMeter", posx=MIXER_X + 97, posy=129, width=26, height=152,
        color="#0A0C0F", hint="Master level")
    for side, dx in (("l", 100), ("r", 111)):
        add("vumeter", action="vm_master" + side, posx=MIXER_X + dx, posy=131, width=9, height=148,
            upx=METER_XY[0], upy=METER_XY[1] + METER_H - 148, hint="Master level")

    automix_buttons(add)

    in_panel[0] = True
    for index, (name, caption, hint) in enumerate(PANELS):
        extra = {} if index == 0 else {"hidden": "true"}
        into.append(add("group", action="_panel_" + name, posx=PANEL_X, posy=PANEL_Y, width=PANEL_W,
                        height=PANEL_H, hint=hint, **extra))
        if name == "effects":
            effects_panel(add, into)
        if name == "sampler":
            sampler_panel(add)
        if name == "video":
            video_panel(add)
            video_mix_controls(add)
            video_mix_screens(add)
        if name == "recording":
            record_panel(add)
        if name == "karaoke":
            karaoke_panel(add)
        if name == "decks":
            decks_panel(add)
        into.pop()
    in_panel[0] = False

    background_tasks(add)
    add("editarea", action="et_search", posx=SEARCH_X, posy=LIST_BAR_Y, width=SEARCH_W, height=FIELD_H,
        fontsize=13, fontcolor="#E6E9EE", backcolor=FIELD_BACK, fontalign="left",
        hint="Search the library as you type")
    list_dialog_buttons(add)
    list_command_buttons(add)
    preferences_button(add)
    controller_buttons(add)
    add("dropdownlist", action="dropdown_sidelist", posx=1010, posy=LIST_BAR_Y, width=260, height=FIELD_H,
        backcolor=FIELD_BACK, fontcolor="#E6E9EE", fontcolorinactive="#8A93A0", fontsize=12, fontalign="left",
        fontoffsetx=6, showdownarrow="true", hint="What the side list shows")
    # Rows and the column view's header: the cursor outlined in the accent, the sorted field lighter.
    list_colours = dict(fontcolor="#E6E9EE", fontcolorsort="#FFFFFF", fontcolorloaded="#8A93A0",
                        cursorcolor="#5A6270", cursorcoloractive="#3DA5F4", linecolor1="#14171C",
                        linecolor2="#101216")
    browser_column(add, list_colours)
    add("list", action="playlist", posx=PLAYLIST_X, posy=LIST_Y, width=PLAYLIST_W, height=LIST_H, fontsize=12,
        backcolor="#101216", hint="Tracks of the selected folder", **list_colours)
    add("list", action="sidelist", posx=1010, posy=LIST_Y, width=260, height=LIST_H, fontsize=12,
        backcolor="#101216", hint="Side list", **list_colours)
    list_splitters(nodes, add)
    return nodes


# The short words over the knobs and faders; the program's own captions are on buttons.
CONTROL_LABELS = {"deck_gain": "GAIN", "deck_eq_high": "HIGH", "deck_eq_mid": "MID", "deck_eq_low": "LOW",
                  "deck_pitch": "PITCH", "deck_volume": "VOL", "master_volume": "MASTER"}


def control_label(add, control, x, y, width, hint, deck_name, deck_attrs):
    add("textarea", action="_label_%s%s" % (control, "_" + deck_name if deck_name else ""), posx=x, posy=y,
        width=width, height=12, caption=CONTROL_LABELS[control], fontsize=9, fontcolor="#A8AFBA",
        fontalign="center", hint=hint, **deck_attrs)


def walk(nodes):
    """Every node of the layout, groups before their children."""
    for element, attrs, children in nodes:
        yield element, attrs
        if children:
            yield from walk(children)


def walk_outside_panels(nodes):
    """The nodes shown at start outside the panel band: the panels take turns there and draw their
    own tracks and rings, so the background carries none of any panel's."""
    for element, attrs, children in nodes:
        yield element, attrs
        if children and attrs.get("hidden") != "true" and not attrs.get("action", "").startswith("_panel_"):
            yield from walk_outside_panels(children)


def hex_colour(rgb):
    return "#%02X%02X%02X" % tuple(round(c * 255) for c in rgb)


def slider_track(a):
    """Where a slider's track (or a knob's ring) lies, and its corner radius."""
    x, y, w, h = a["posx"], a["posy"], a["width"], a["height"]
    if a.get("isknob"):
        return dict(posx=x, posy=y, width=w, height=h, roundrectradius=w // 2)
    if w > h:
        return dict(posx=x, posy=y + h // 2 - 3, width=w, height=6, roundrectradius=3)
    return dict(posx=x + w // 2 - 3, posy=y, width=6, height=h, roundrectradius=3)


def states_at(row_y, width=BUTTON_W):
    attrs = {}
    for index, state in enumerate(BUTTON_STATES):
        attrs[state + "x"] = button_state_x(index, width)
        attrs[state + "y"] = row_y
    return attrs


def plain_button():
    return states_at(PLAIN_ROW_Y)


def play_button():
    return states_at(PLAY_ROW_Y)


def tab_button():
    attrs = {}
    for index, state in enumerate(BUTTON_STATES):
        attrs[state + "x"] = tab_state_x(index)
        attrs[state + "y"] = TAB_ROW_Y
    return attrs


def small_button():
    return states_at(SMALL_ROW_Y)


# ---- drawing -----------------------------------------------------------------------------------

def rounded(cr, x, y, w, h, r):
    cr.new_sub_path()
    cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()


def fill_rounded(cr, x, y, w, h, r, colour):
    rounded(cr, x, y, w, h, r)
    cr.set_source_rgb(*colour)
    cr.fill()


def draw_background(cr, nodes):
    cr.set_source_rgb(*INK)
    cr.rectangle(0, 0, SCREEN_W, SCREEN_H)
    cr.fill()
    for deck, accent in ((0, ACCENT_A), (1, ACCENT_B)):
        ox = deck_origin(deck)
        fill_rounded(cr, ox, DECK_Y, DECK_W, DECK_H, 6, PANEL_EDGE)
        fill_rounded(cr, ox + 1, DECK_Y + 1, DECK_W - 2, DECK_H - 2, 5, PANEL)
        cr.set_source_rgb(*accent)
        cr.rectangle(ox, DECK_Y, DECK_W, 3)
        cr.fill()
    fill_rounded(cr, MIXER_X, DECK_Y, MIXER_W, DECK_H, 6, PANEL_EDGE)
    fill_rounded(cr, MIXER_X + 1, DECK_Y + 1, MIXER_W - 2, DECK_H - 2, 5, PANEL)
    for deck in (0, 1):
        fill_rounded(cr, deck_origin(deck), CUE_PADS_Y, DECK_W, CUE_PADS_H, 5, PANEL_EDGE)
        fill_rounded(cr, deck_origin(deck) + 1, CUE_PADS_Y + 1, DECK_W - 2, CUE_PADS_H - 2, 4, PANEL)
    draw_automix_strip(cr)
    fill_rounded(cr, PANEL_X, PANEL_Y, PANEL_W, PANEL_H, 6, PANEL_EDGE)
    fill_rounded(cr, PANEL_X + 1, PANEL_Y + 1, PANEL_W - 2, PANEL_H - 2, 5, PANEL)
    fill_rounded(cr, 8, LIST_BAR_Y - 2, SCREEN_W - 16, SCREEN_H - LIST_BAR_Y - 6, 4, PANEL_EDGE)
    # The search field paints only behind its text: the rest of its box is here.
    cr.set_source_rgb(*TRACK)
    cr.rectangle(SEARCH_X, LIST_BAR_Y, SEARCH_W, FIELD_H)
    cr.fill()
    # Tracks under sliders and rings under knobs; the effects' own knobs are never shown.
    for element, a in walk_outside_panels(nodes):
        if a.get("action", "").startswith("deck_fx_"):
            continue
        if element != "slider":
            continue
        x, y, w, h = a["posx"], a["posy"], a["width"], a["height"]
        if a.get("isknob"):
            cr.set_source_rgb(*TRACK)
            cr.arc(x + w / 2, y + h / 2, w / 2, 0, 2 * math.pi)
            cr.fill()
        elif a["action"] == "deck_pos":
            fill_rounded(cr, x, y, w, h, 3, TRACK)
        elif w > h:
            fill_rounded(cr, x, y + h / 2 - 3, w, 6, 3, TRACK)
        else:
            fill_rounded(cr, x + w / 2 - 3, y, 6, h, 3, TRACK)


def draw_button(cr, x, y, state, lit, w=BUTTON_W, h=BUTTON_H, lit_when_over=False):
    pressed = state.startswith("down")
    over = state.startswith("over")
    selected = "sel" in state or (lit_when_over and over)
    base = (0.20, 0.23, 0.28)
    if over:
        base = (0.27, 0.31, 0.37)
    if pressed:
        base = (0.12, 0.14, 0.17)
    fill_rounded(cr, x, y, w, h, 5, (0.30, 0.34, 0.40) if not pressed else (0.08, 0.09, 0.11))
    fill_rounded(cr, x + 1, y + 1, w - 2, h - 2, 4, base)
    if selected:
        cr.set_source_rgb(*lit)
        rounded(cr, x + 6, y + h - 7, w - 12, 3, 1.5)
        cr.fill()
        cr.set_source_rgba(lit[0], lit[1], lit[2], 0.25 if not lit_when_over else 0.45)
        rounded(cr, x + 1, y + 1, w - 2, h - 2, 4)
        cr.fill()


def draw_grid(cr, x, y, colour):
    for row in range(GRID_ROWS):
        for column in range(GRID_COLUMNS):
            # Every fourth column starts a bar: a little brighter when off.
            shade = colour if colour != TRACK or column % 4 else (0.09, 0.10, 0.12)
            fill_rounded(cr, x + column * GRID_CELL_W + 1, y + row * GRID_CELL_H + 1, GRID_CELL_W - 2,
                         GRID_CELL_H - 2, 2, shade)


def draw_panel_parts(cr):
    """The pictures of the panels' controls, drawn only while their panel shows."""
    cr.set_source_rgb(*PANEL)
    cr.rectangle(GRID_UP_XY[0], GRID_UP_XY[1], GRID_W, GRID_H)
    cr.fill()
    draw_grid(cr, GRID_UP_XY[0], GRID_UP_XY[1], TRACK)
    cr.set_source_rgb(*PANEL)
    cr.rectangle(GRID_SEL_XY[0], GRID_SEL_XY[1], GRID_W, GRID_H)
    cr.fill()
    draw_grid(cr, GRID_SEL_XY[0], GRID_SEL_XY[1], ACCENT_A)
    x, y = GRID_OVER_XY
    cr.set_source_rgb(*CAP_OVER)
    cr.set_line_width(2)
    rounded(cr, x + 1, y + 1, GRID_CELL_W - 2, GRID_CELL_H - 2, 2)
    cr.stroke()
    x, y = PAD_UP_XY
    cr.set_source_rgb(*PANEL)
    cr.rectangle(x, y, PAD_W, PAD_H)
    cr.fill()
    fill_rounded(cr, x, y, PAD_W, PAD_H, 4, TRACK)
    cr.set_source_rgb(*PANEL_EDGE)
    cr.set_line_width(1)
    for fraction in (0.25, 0.5, 0.75):
        cr.move_to(x + round(PAD_W * fraction) + 0.5, y + 4)
        cr.line_to(x + round(PAD_W * fraction) + 0.5, y + PAD_H - 4)
        cr.move_to(x + 4, y + round(PAD_H * fraction) + 0.5)
        cr.line_to(x + PAD_W - 4, y + round(PAD_H * fraction) + 0.5)
    cr.stroke()
    for (x, y), colour in zip(PAD_CURSOR_XY, (ACCENT_A, CAP_OVER)):
        cr.set_source_rgb(*colour)
        cr.arc(x + PAD_CURSOR / 2, y + PAD_CURSOR / 2, PAD_CURSOR / 2 - 1, 0, 2 * math.pi)
        cr.fill()


def draw_knob(cr, x, y, colour):
    cx, cy, r = x + KNOB / 2, y + KNOB / 2, KNOB / 2 - 6
    cr.set_source_rgb(0.25, 0.28, 0.33)
    cr.arc(cx, cy, r + 1, 0, 2 * math.pi)
    cr.fill()
    cr.set_source_rgb(*colour)
    cr.arc(cx, cy, r - 1, 0, 2 * math.pi)
    cr.fill()
    cr.set_source_rgb(*INK)
    cr.set_line_width(3)
    cr.move_to(cx, cy - 3)
    cr.line_to(cx, cy - r + 3)
    cr.stroke()


def draw_sheet(cr):
    for index, state in enumerate(BUTTON_STATES):
        draw_button(cr, button_state_x(index), PLAY_ROW_Y, state, PLAY_LIT)
        draw_button(cr, button_state_x(index), PLAIN_ROW_Y, state, ACCENT_A)
        draw_button(cr, tab_state_x(index), TAB_ROW_Y, state, ACCENT_A, TAB_W, TAB_H)
        draw_button(cr, button_state_x(index), SMALL_ROW_Y, state, ACCENT_A, h=SMALL_BUTTON_H)
        draw_button(cr, button_state_x(index, CUE_PAD_W), CUE_PAD_ROW_Y, state, ACCENT_A, CUE_PAD_W, CUE_PAD_H)
        draw_button(cr, button_state_x(index, CUE_PAD_W), HOT_CUE_ROW_Y, state, PLAY_LIT, CUE_PAD_W, CUE_PAD_H, True)
        for width, (origin, row_y) in SMALL_PAD_ROWS.items():
            draw_button(cr, origin + index * (width + 8), row_y, state, ACCENT_A, width, SMALL_PAD_H)
    draw_panel_parts(cr)
    draw_automix_states(cr)
    draw_splitter_grip(cr)
    for (x, y), colour in zip(VCAP_XY, (CAP, CAP_OVER)):
        fill_rounded(cr, x, y, VCAP_W, VCAP_H, 2, colour)
        cr.set_source_rgb(*INK)
        cr.rectangle(x + 2, y + VCAP_H / 2 - 1, VCAP_W - 4, 2)
        cr.fill()
    for (x, y), colour in zip(HCAP_XY, (CAP, CAP_OVER)):
        fill_rounded(cr, x, y, HCAP_W, HCAP_H, 2, colour)
        cr.set_source_rgb(*INK)
        cr.rectangle(x + HCAP_W / 2 - 1, y + 2, 2, HCAP_H - 4)
        cr.fill()
    cr.set_source_rgb(1, 1, 1)
    cr.rectangle(POS_CURSOR_XY[0], POS_CURSOR_XY[1], POS_CURSOR_W, 40)
    cr.fill()
    for (x, y), colour in zip(KNOB_XY, (CAP, CAP_OVER)):
        draw_knob(cr, x, y, colour)
    # Lit arc: a full ring the knob reveals up to its value.
    x, y = KNOB_ARC_XY
    cr.set_source_rgb(*ACCENT_A)
    cr.set_line_width(4)
    cr.arc(x + KNOB / 2, y + KNOB / 2, KNOB / 2 - 2, 0, 2 * math.pi)
    cr.stroke()


def ring_path(cr, cx, cy, outer, inner):
    cr.new_sub_path()
    cr.arc(cx, cy, outer, 0, 2 * math.pi)
    cr.new_sub_path()
    cr.arc_negative(cx, cy, inner, 2 * math.pi, 0)


def draw_deck_visuals(cr):
    # Platter: a grooved rim with a marker at twelve o'clock, open in the middle for the cover.
    x, y = WHEEL_XY
    cx, cy, r = x + WHEEL / 2, y + WHEEL / 2, WHEEL / 2
    cr.set_source_rgb(0.17, 0.19, 0.23)
    ring_path(cr, cx, cy, r - 1, r * 0.7)
    cr.fill()
    cr.set_line_width(1)
    cr.set_source_rgb(0.11, 0.12, 0.15)
    for groove in range(4):
        cr.arc(cx, cy, r * 0.74 + groove * 4.5, 0, 2 * math.pi)
        cr.stroke()
    cr.set_source_rgb(*CAP_OVER)
    cr.rectangle(cx - 2, y + 3, 4, r * 0.26)
    cr.fill()
    # The label under the platter while no cover shows: two halves, so its turn shows too.
    x, y = WHEEL_LABEL_XY
    cx, cy = x + WHEEL / 2, y + WHEEL / 2
    cr.set_source_rgb(0.30, 0.34, 0.40)
    cr.arc(cx, cy, r * 0.7, 0, 2 * math.pi)
    cr.fill()
    cr.set_source_rgb(0.42, 0.46, 0.53)
    cr.move_to(cx, cy)
    cr.arc(cx, cy, r * 0.7, -math.pi / 2, math.pi / 2)
    cr.close_path()
    cr.fill()
    cr.set_source_rgb(*INK)
    cr.arc(cx, cy, 4, 0, 2 * math.pi)
    cr.fill()
    # Ring: a dark disc behind the ticks, and the flash a press leaves.
    for (x, y), colour, alpha in ((RING_XY[0], TRACK, 1.0), (RING_XY[1], CAP_OVER, 0.35)):
        cr.set_source_rgba(colour[0], colour[1], colour[2], alpha)
        cr.arc(x + RING / 2, y + RING / 2, RING / 2, 0, 2 * math.pi)
        cr.fill()
    # Pie: a dark disc, and the light disc the progress reveals over it.
    for (x, y), colour in ((PIE_XY[0], TRACK), (PIE_XY[1], CAP)):
        cr.set_source_rgb(*colour)
        cr.arc(x + RING / 2, y + RING / 2, RING / 2, 0, 2 * math.pi)
        cr.fill()
    # Meter: lit segments from green at the bottom through yellow to red at the top.
    x, y = METER_XY
    for row in range(0, METER_H, 3):
        share = 1 - (row + 1) / METER_H
        if share < 0.7:
            colour = (0.20, 0.80, 0.35)
        elif share < 0.9:
            colour = (0.95, 0.80, 0.20)
        else:
            colour = (0.92, 0.25, 0.20)
        cr.set_source_rgb(*colour)
        cr.rectangle(x, y + row, METER_W, 2)
        cr.fill()


def draw_beat_displays(cr):
    # Beat blocks: dark, lit in the accent (beats) and in green (bars).
    block = BEATPOS_W / 4
    for (x, y), colour in ((BEAT_XY[0], TRACK), (BEAT_XY[1], ACCENT_A), (BAR_LIT_XY, PLAY_LIT)):
        cr.set_source_rgb(*PANEL)
        cr.rectangle(x, y, BEATPOS_W, BEATPOS_H)
        cr.fill()
        for index in range(4):
            fill_rounded(cr, x + index * block + 1, y + 1, block - 2, BEATPOS_H - 2, 2, colour)
    # Drift meters: a dark track with a tick in the middle, and the lit bar it reveals.
    for (up, lit), w, h in ((BEATDIFF_XY, BEATDIFF_W, BEATDIFF_H), (MIX_BEATDIFF_XY, MIX_BEATDIFF_W, MIX_BEATDIFF_H)):
        cr.set_source_rgb(*PANEL)
        cr.rectangle(up[0], up[1], w, h)
        cr.rectangle(lit[0], lit[1], w, h)
        cr.fill()
        fill_rounded(cr, up[0], up[1], w, h, 2, TRACK)
        cr.set_source_rgb(*PANEL_EDGE)
        cr.rectangle(up[0] + w / 2 - 1, up[1], 2, h)
        cr.fill()
        fill_rounded(cr, lit[0], lit[1], w, h, 2, (0.95, 0.80, 0.20))


def render(width):
    scale = width / SCREEN_W
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, round((SCREEN_H + SHEET_H) * scale))
    cr = cairo.Context(surface)
    cr.scale(scale, scale)
    cr.set_antialias(cairo.ANTIALIAS_GRAY)
    nodes = layout()
    draw_background(cr, nodes)
    draw_sheet(cr)
    draw_deck_visuals(cr)
    draw_beat_displays(cr)
    draw_browser_icons(cr)
    draw_background_tasks(cr)
    surface.flush()
    return surface


# ---- XML ----------------------------------------------------------------------------------------

def xml_escape(value):
    return (str(value).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def image_name(width, height):
    return "%s_%dx%d.png" % (SKIN_NAME, width, height)


def skin_xml():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!-- Made by tools/make_default_skin.py: edit the generator, not this file. -->',
             '<skin targetversion="3" skinname="%s" screenwidth="%d" screenheight="%d" decks="2" '
             'hasBeatGridEditor="true">'
             % (SKIN_NAME, SCREEN_W, SCREEN_H),
             '  <aspectratios_supported>',
             '    <aspectratio_supported name="16:9" aspectratio="1.777">']
    for width, height in IMAGE_SETS:
        lines.append('      <image name="%s" resolutionx="%d" resolutiony="%d" images="1"/>'
                     % (image_name(width, height), width, height))
    lines += ['    </aspectratio_supported>', '  </aspectratios_supported>', '  <window action="main">']

    def element_lines(nodes, indent):
        for element, attrs, children in nodes:
            text = " ".join('%s="%s"' % (key, xml_escape(value)) for key, value in attrs.items())
            if children is None:
                lines.append("%s<%s %s/>" % (indent, element, text))
            else:
                lines.append("%s<%s %s>" % (indent, element, text))
                element_lines(children, indent + "  ")
                lines.append("%s</%s>" % (indent, element))

    element_lines(layout(), "    ")
    lines += ["  </window>", "</skin>", ""]
    return "\n".join(lines)


# The skin of every extra screen: the decks' titles, times and transport and the crossfader, big
# enough to read across the booth. It draws on the default skin's pictures (its state sheet), so
# it has no picture of its own; its controls mirror the main window's.
EXTRA_SKIN_NAME = "controller1"


def extra_screen_layout():
    nodes = []

    def add(element, **attrs):
        if element == "textarea" or attrs.get("showlabel") == "true":
            attrs["transparent"] = "true"
        nodes.append((element, attrs, None))

    add("backsolid", action="_background", posx=0, posy=0, width=SCREEN_W, height=SCREEN_H, color="#121419",
        hint="Second screen")
    add("textarea", action="time", posx=540, posy=16, width=200, height=36, fontsize=28, fontcolor="#E6E9EE",
        fontalign="center", hint="Clock")
    column_w = (SCREEN_W - 60) // 2
    for deck in (0, 1):
        ox = 20 if deck == 0 else 40 + column_w
        accent = "#1A9EDB" if deck == 0 else "#F28C1F"
        d = dict(deck=deck)
        add("backsolid", action="_deck" + "AB"[deck], posx=ox, posy=70, width=column_w, height=480,
            color="#1F232A", roundrectradius=8, hint="Deck " + "AB"[deck], **d)
        add("textarea", action="deck_titlename", posx=ox + 20, posy=90, width=column_w - 40, height=48, fontsize=34,
            fontcolor="#F2F4F7", fontalign="left", hint="Title of the loaded track", **d)
        add("textarea", action="deck_artistname", posx=ox + 20, posy=144, width=column_w - 40, height=34,
            fontsize=24, fontcolor="#A8AFBA", fontalign="left", hint="Artist of the loaded track", **d)
        add("textarea", action="deck_bpm", posx=ox + 20, posy=200, width=column_w - 40, height=64, fontsize=52,
            fontcolor=accent, fontalign="left", hint="Tempo in beats per minute", **d)
        add("textarea", action="deck_elapsed", posx=ox + 20, posy=280, width=260, height=40, fontsize=28,
            fontcolor="#E6E9EE", fontalign="left", hint="Time played", **d)
        add("textarea", action="deck_remained", posx=ox + column_w - 280, posy=280, width=260, height=40,
            fontsize=28, fontcolor="#E6E9EE", fontalign="right", hint="Time left", **d)
        add("backsolid", action="_pos" + "AB"[deck], posx=ox + 20, posy=336, width=column_w - 40, height=48,
            color="#0A0C0F", roundrectradius=3, hint="Position", **d)
        add("slider", action="deck_pos", posx=ox + 20, posy=336, width=column_w - 40, height=48, datacolor=accent,
            cursorwidth=POS_CURSOR_W, cursorheight=40, cursorupx=POS_CURSOR_XY[0], cursorupy=POS_CURSOR_XY[1],
            hint="Position in the track: click to jump", **d)
        buttons = [("deck_play_pause", "PLAY", "Play or pause"), ("deck_cue", "CUE", "Cue point"),
                   ("deck_sync", "SYNC", "Match the tempo of the other deck")]
        for index, (action, caption, hint) in enumerate(buttons):
            states = play_button() if action == "deck_play_pause" else plain_button()
            extra = {"isswitch": "true"} if action == "deck_play_pause" else {}
            add("button", action=action, posx=ox + 20 + index * (BUTTON_W + 12), posy=480, width=BUTTON_W,
                height=BUTTON_H, caption=caption, showlabel="true", fontcolor="#E6E9EE", fontsize=12, hint=hint,
                **states, **extra, **d)
    add("backsolid", action="_crossfaderTrack", posx=440, posy=628, width=400, height=6, color="#0A0C0F",
        roundrectradius=3, hint="Crossfader")
    add("slider", action="crossfader", posx=440, posy=617, width=400, height=28, cursorwidth=HCAP_W,
        cursorheight=HCAP_H, cursorupx=HCAP_XY[0][0], cursorupy=HCAP_XY[0][1], cursoroverx=HCAP_XY[1][0],
        cursorovery=HCAP_XY[1][1], hint="Crossfader")
    return nodes


def extra_screen_skin_xml():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!-- Made by tools/make_default_skin.py: edit the generator, not this file. -->',
             '<skin targetversion="3" skinname="%s" screenwidth="%d" screenheight="%d" decks="2" '
             'controllerskin="true">' % (EXTRA_SKIN_NAME, SCREEN_W, SCREEN_H),
             '  <aspectratios_supported>',
             '    <aspectratio_supported name="16:9" aspectratio="1.777">']
    for width, height in IMAGE_SETS:
        lines.append('      <image name="%s" resolutionx="%d" resolutiony="%d" images="1"/>'
                     % (image_name(width, height), width, height))
    lines += ['    </aspectratio_supported>', '  </aspectratios_supported>', '  <window action="main">']
    for element, attrs, _ in extra_screen_layout():
        text = " ".join('%s="%s"' % (key, xml_escape(value)) for key, value in attrs.items())
        lines.append("    <%s %s/>" % (element, text))
    lines += ["  </window>", "</skin>", ""]
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "skins")
    os.makedirs(out, exist_ok=True)
    for width, height in IMAGE_SETS:
        render(width).write_to_png(os.path.join(out, image_name(width, height)))
    with open(os.path.join(out, SKIN_NAME + ".xml"), "w", encoding="utf-8") as xml:
        xml.write(skin_xml())
    with open(os.path.join(out, EXTRA_SKIN_NAME + ".xml"), "w", encoding="utf-8") as xml:
        xml.write(extra_screen_skin_xml())


if __name__ == "__main__":
    main()
