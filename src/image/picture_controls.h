// The controls of the picture (gamma, contrast, brightness, saturation),
// worked on its sRGB bytes before any screen is made of it.
#ifndef RASTIK_IMAGE_PICTURE_CONTROLS_H
#define RASTIK_IMAGE_PICTURE_CONTROLS_H

#include "image/picture.h"

#include <cstdint>

// Each value on the sRGB scale 0 .. 1, in this order: gamma (v to the power
// 1 / gamma: above 1 lightens the middle tones), contrast (the distance from
// 0.5 times contrast), brightness (brightness / 100 added), clipped to the
// scale; then saturation (each channel's distance from the pixel's luma,
// 0.299 R + 0.587 G + 0.114 B, times saturation), clipped again.
struct PictureControls {
    float gamma;      // 0.1 .. 10, 1 leaves the picture as it is
    float contrast;   // 0 .. 4, 1 neutral
    float brightness; // -100 .. 100 per cent of the scale, 0 neutral
    float saturation; // 0 (grey) .. 4, 1 neutral
};

constexpr PictureControls kNeutralControls = {1.0f, 1.0f, 0.0f, 1.0f};

constexpr float kLeastGamma = 0.1f, kMostGamma = 10.0f;
constexpr float kMostContrast = 4.0f, kMostBrightness = 100.0f, kMostSaturation = 4.0f;

// True when every control is at its neutral value: nothing is done.
bool controlsNeutral(const PictureControls &controls);

// The controls made ready to apply: the tone curve of one byte, and the
// saturation.
struct ControlTable {
    bool neutral;
    uint8_t tone[256];
    float saturation;
};

ControlTable makeControlTable(const PictureControls &controls);

// Applies the table to one pixel's red, green and blue bytes in place.
void applyControls(const ControlTable &table, uint8_t rgb[3]);

// Applies the table to every pixel of a picture in place.
void applyControls(const ControlTable &table, Picture &picture);

#endif
