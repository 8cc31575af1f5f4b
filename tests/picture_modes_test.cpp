// The picture modes: the reference and its proportions, each method against
// each colour set, ordered dithering's pattern, error diffusion's mean, the
// search and the choice of the best picture.
#include "dither/best_picture.h"
#include "dither/candidate_sheet.h"
#include "image/picture_controls.h"
#include "dither/text_blocks.h"
#include "perception/perceptual.h"
#include "perception/screen_reference.h"
#include "perception/viewing.h"

#include "test_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// The picture modes' workspace of the tests, as the run owns one.
PictureWorkspace &workspace()
{
    static PictureWorkspace work;
    return work;
}

// The reference of picture, laid on the screen so, made in the workspace.
ScreenReference &referenceOf(const Picture &picture, Proportions proportions)
{
    static RowStream rows; // lent to the reference, as the run lends its own
    PictureWorkspace &work = workspace();
    rows.vectors = fastestVectorBody();
    makeScreenReference(picture, proportions, work.reference, makingPhase(work).across, rows);
    return work.reference;
}

// Both measures of screen, in colourSet's colours, against the reference
// seen in the workspace.
Likeness likenessOf(const uint8_t *screen, unsigned colourSet)
{
    PictureWorkspace &work = workspace();
    const float difference = measureColourDifference(work.reference, work.seen, screen, colourSet, measuringPhase(work).planes[0]);
    return {difference, measureStructure(work.seen, measuringPhase(work).planes[0]), 0};
}

uint32_t measuredColour(unsigned set, unsigned code)
{
    const uint8_t *c = VzMeasuredColours[set][code];
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

// The screen of a picture by one set and method, laid on the screen so.
std::vector<uint8_t> screenOf(const Picture &picture, unsigned set, DitherMethod method,
                              Proportions proportions = Proportions::stretch)
{
    const ScreenReference &reference = referenceOf(picture, proportions);
    std::vector<uint8_t> screen(kScreenBytes);
    ditherScreen(reference, set, method, makingPhase(workspace()).dither[0], screen.data());
    return screen;
}

// The same as -c and -d alone make it: from the reference toned to the set.
std::vector<uint8_t> tonedScreenOf(const Picture &picture, unsigned set, DitherMethod method)
{
    const ScreenReference &reference = referenceOf(picture, Proportions::stretch);
    std::vector<uint8_t> screen(kScreenBytes);
    PictureWorkspace &work = workspace();
    ditherScreen(reference, set, method, makingPhase(work).dither[0], screen.data(), kSearchLightnessWeights[0],
                 &work.toned);
    return screen;
}

// An sRGB byte of a linear-light value.
uint8_t srgbByte(double linear)
{
    const double c = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(std::fmin(std::fmax(c, 0.0), 1.0) * 255));
}

const DitherMethod kMethods[] = {DitherMethod::none, DitherMethod::ordered, DitherMethod::diffuse,
                                 DitherMethod::search};

TEST(PictureModes, EveryMethodGivesBackAScreenInTheSetsOwnColours)
{
    // A 256 x 192 picture of 2 x 3 blocks, as vzview's preview shows a
    // screen: each method, told the right set, finds the codes again. Told
    // the other set, none gives them back.
    auto code = [](uint32_t u, uint32_t v) { return (u / 3 + v * 5 + u * v) % 4; };
    for (unsigned set = 0; set < kColourSets; set++) {
        TestPicture preview(256, 192,
                               [&](uint32_t x, uint32_t y) { return measuredColour(set, code(x / 2, y / 3)); });
        for (DitherMethod method : kMethods) {
            SCOPED_TRACE(testing::Message() << "set " << set << ", " << ditherMethodName(method));
            const std::vector<uint8_t> screen = screenOf(preview.p, set, method);
            for (uint32_t v = 0; v < kScreenHeight; v++)
                for (uint32_t u = 0; u < kScreenWidth; u++)
                    ASSERT_EQ(screenPixel(screen.data(), u, v), code(u, v)) << u << ", " << v;
        }
        std::vector<uint8_t> codes(kScreenBytes);
        for (uint32_t v = 0; v < kScreenHeight; v++)
            for (uint32_t u = 0; u < kScreenWidth; u++)
                setScreenPixel(codes.data(), u, v, code(u, v));
        EXPECT_NE(screenOf(preview.p, 1 - set, DitherMethod::none), codes) << "set " << set;
    }
}

// Bayer's 4 x 4 thresholds, as sixteenths less one half.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

TEST(PictureModes, OrderedDitheringOfAHalfwayMixIsBayersPattern)
{
    // Half of code a and half of code b in linear light: the darker code
    // where the threshold is below one half, the lighter one elsewhere.
    const struct {
        unsigned set, darker, lighter;
    } cases[] = {{0, 2, 1}, {0, 3, 0}, {1, 2, 0}, {1, 3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << ", codes " << c.darker << " and " << c.lighter);
        uint32_t mix = 0;
        for (int channel = 0; channel < 3; channel++) {
            const double a = linearFromSrgb(VzMeasuredColours[c.set][c.darker][channel]);
            const double b = linearFromSrgb(VzMeasuredColours[c.set][c.lighter][channel]);
            mix = mix << 8 | srgbByte((a + b) / 2);
        }
        TestPicture flat(256, 192, [&](uint32_t, uint32_t) { return mix; });
        const std::vector<uint8_t> screen = screenOf(flat.p, c.set, DitherMethod::ordered);
        for (uint32_t v = 0; v < kScreenHeight; v++)
            for (uint32_t u = 0; u < kScreenWidth; u++) {
                const unsigned bayer = kBayer[v % 4][u % 4];
                // The mix of rounded bytes lies a little off one half: the
                // two middle thresholds may go either way.
                if (bayer == 7 || bayer == 8)
                    continue;
                ASSERT_EQ(screenPixel(screen.data(), u, v), bayer < 8 ? c.darker : c.lighter) << u << ", " << v;
            }
    }
}

TEST(PictureModes, OrderedDitheringOfAFlatGreyRepeatsEveryFourPixels)
{
    for (unsigned set = 0; set < kColourSets; set++)
        for (uint32_t grey : {0x404040u, 0x808080u, 0xC0C0C0u}) {
            SCOPED_TRACE(testing::Message() << "set " << set << ", grey " << std::hex << grey);
            TestPicture flat(300, 200, [&](uint32_t, uint32_t) { return grey; });
            const std::vector<uint8_t> screen = screenOf(flat.p, set, DitherMethod::ordered);
            bool codes[4] = {};
            for (uint32_t v = 0; v < kScreenHeight; v++)
                for (uint32_t u = 0; u < kScreenWidth; u++) {
                    const unsigned code = screenPixel(screen.data(), u, v);
                    codes[code] = true;
                    ASSERT_EQ(code, screenPixel(screen.data(), u % 4, v % 4)) << u << ", " << v;
                }
            EXPECT_GE(codes[0] + codes[1] + codes[2] + codes[3], 2) << "a grey is a mix in either set";
        }
}

TEST(PictureModes, ErrorDiffusionKeepsTheMeanColourOfAFlatField)
{
    // Mixes of the set's colours (all four alike, and others): the mean of
    // the screen's colours in linear light comes close to the field's. What
    // error diffusion carries off the last row and the row ends is lost, a
    // few thousandths of the mean on a field of 128 x 64.
    const struct {
        unsigned set;
        uint32_t colour;
    } cases[] = {{0, 0x86A562}, {0, 0x90A978}, {0, 0x7D935C}, {1, 0xB39AA2}, {1, 0xC0A0C6}, {1, 0xA4AA85}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << ", colour " << std::hex << c.colour);
        TestPicture flat(256, 192, [&](uint32_t, uint32_t) { return c.colour; });
        const ScreenReference &reference = referenceOf(flat.p, Proportions::stretch);
        float weights[4], mixed[3];
        ColourSetModel model;
        makeColourSetModel(c.set, model);
        mixFor(model, reference.target[0][0], weights, mixed);
        for (int channel = 0; channel < 3; channel++)
            ASSERT_NEAR(mixed[channel], reference.target[0][0][channel], 1e-4) << "the colour lies within the set";

        std::vector<uint8_t> screen(kScreenBytes);
        ditherScreen(reference, c.set, DitherMethod::diffuse, makingPhase(workspace()).dither[0], screen.data());
        double mean[3] = {0, 0, 0};
        for (uint32_t v = 0; v < kScreenHeight; v++)
            for (uint32_t u = 0; u < kScreenWidth; u++)
                for (int channel = 0; channel < 3; channel++)
                    mean[channel] += model.linear[screenPixel(screen.data(), u, v)][channel];
        for (int channel = 0; channel < 3; channel++)
            EXPECT_NEAR(mean[channel] / (kScreenWidth * kScreenHeight), mixed[channel], 3e-3) << channel;
    }
}

TEST(PictureModes, ProportionsLayThePictureOnTheScreen)
{
    // Blue in the middle third of the width, red at the sides: stretched,
    // both fill the screen; fitted, a wide picture gets bars of the set's
    // darkest colour above and below; cropped, only the middle is left.
    auto thirds = [](uint32_t width) {
        return [width](uint32_t x, uint32_t) { return x >= width / 3 && x < 2 * width / 3 ? 0x4C3AB4u : 0x9A3236u; };
    };
    const struct {
        uint32_t width, height;
        Proportions proportions;
        ScreenArea area;
        uint32_t bluePixels; // in the area
    } cases[] = {
        {384, 96, Proportions::stretch, {0, 0, 128, 64}, 43 * 64},
        {384, 96, Proportions::fit, {0, 21, 128, 21}, 43 * 21},       // 4:1 in a 4:3 screen
        {96, 384, Proportions::fit, {52, 0, 24, 64}, 8 * 64},         // 1:4: bars at the sides
        {384, 96, Proportions::crop, {0, 0, 128, 64}, 128 * 64},      // the middle 128 of 384 columns
        {10, 5, Proportions::stretch, {0, 0, 128, 64}, 2464},         // enlarged: 38.5 of 128 columns
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", proportions " << int(c.proportions));
        TestPicture picture(c.width, c.height, thirds(c.width));
        const ScreenArea area = screenAreaFor(picture.p, c.proportions);
        EXPECT_EQ(area.left, c.area.left);
        EXPECT_EQ(area.top, c.area.top);
        EXPECT_EQ(area.width, c.area.width);
        EXPECT_EQ(area.height, c.area.height);
        const std::vector<uint8_t> screen = screenOf(picture.p, 0, DitherMethod::none, c.proportions);
        uint32_t blue = 0;
        for (uint32_t v = 0; v < kScreenHeight; v++)
            for (uint32_t u = 0; u < kScreenWidth; u++) {
                const unsigned code = screenPixel(screen.data(), u, v);
                const bool inside = u >= area.left && u < area.left + area.width && v >= area.top &&
                                    v < area.top + area.height;
                if (!inside) {
                    ASSERT_EQ(code, barCode(0)) << "bar at " << u << ", " << v;
                } else {
                    ASSERT_TRUE(code == 2 || code == 3) << u << ", " << v;
                }
                blue += inside && code == 2;
            }
        EXPECT_NEAR(double(blue), double(c.bluePixels), area.height + 1.0);
    }
}

TEST(PictureModes, ThinnestAreasTakeEveryMethod)
{
    // Fitted, a picture of one row or one column covers a single row or
    // column of screen pixels (or two): every method and the choice work
    // on it, and the bars stay the set's darkest colour.
    const struct {
        uint32_t width, height;
        ScreenArea area;
    } cases[] = {{1000, 1, {0, 31, 128, 1}}, {1, 1000, {63, 0, 1, 64}}, {600, 12, {0, 31, 128, 2}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TestPicture picture(c.width, c.height,
                               [](uint32_t x, uint32_t y) { return (x * 37 + y * 91) % 256 * 0x010203u; });
        const ScreenReference &reference = referenceOf(picture.p, Proportions::fit);
        EXPECT_EQ(reference.area.left, c.area.left);
        EXPECT_EQ(reference.area.top, c.area.top);
        EXPECT_EQ(reference.area.width, c.area.width);
        EXPECT_EQ(reference.area.height, c.area.height);
        PictureOptions all{};
        all.colourSets[0] = all.colourSets[1] = true;
        for (bool &allowed : all.methods)
            allowed = true;
        std::vector<uint8_t> screen(kScreenBytes, 0xFF);
        const PictureChoice choice = chooseBestPicture(workspace(), all, false, screen.data());
        EXPECT_GE(choice.likeness.structure, -1.0f);
        EXPECT_LE(choice.likeness.structure, 1.0f);
        for (uint32_t v = 0; v < kScreenHeight; v++)
            for (uint32_t u = 0; u < kScreenWidth; u++)
                if (u < c.area.left || u >= c.area.left + c.area.width || v < c.area.top ||
                    v >= c.area.top + c.area.height) {
                    ASSERT_EQ(screenPixel(screen.data(), u, v), barCode(choice.colourSet)) << u << ", " << v;
                }
    }
}

// A picture with some of everything: a ramp of greys, a sky, skin and
// saturated colours.
TestPicture scene()
{
    return TestPicture(320, 240, [](uint32_t x, uint32_t y) {
        if (y < 60)
            return 0x80B0E0u + (x / 40) * 0x010101u;
        if (y < 120)
            return (x * 255 / 319) * 0x010101u;
        if (y < 180)
            return x < 160 ? 0xE0B090u : 0x905030u;
        return x < 100 ? 0xFF2020u : x < 200 ? 0x20FF20u : 0x2020FFu;
    });
}

TEST(PictureModes, SearchComesCloserThanOrderedByColourDifference)
{
    const TestPicture picture = scene();
    const ScreenReference &reference = referenceOf(picture.p, Proportions::stretch);
    seeReference(reference, workspace().seen, makingPhase(workspace()).across);
    for (unsigned set = 0; set < kColourSets; set++) {
        std::vector<uint8_t> ordered(kScreenBytes), searched(kScreenBytes);
        ditherScreen(reference, set, DitherMethod::ordered, makingPhase(workspace()).dither[0], ordered.data());
        ditherScreen(reference, set, DitherMethod::search, makingPhase(workspace()).dither[0], searched.data());
        const Likeness start = likenessOf(ordered.data(), set);
        const Likeness end = likenessOf(searched.data(), set);
        EXPECT_LT(end.colourDifference, start.colourDifference) << "set " << set;
    }
}

TEST(Search, SettlesWithItsRunningSumsTrue)
{
    // After a sweep, the error that each pixel's reach gathers, kept up to
    // date change by change, is what a fresh search from the codes found
    // works out; and the search has settled: each change made the trials of
    // the pixels it reaches due again, so only pixels that used up their
    // changes can still gain. The same with the pixels' own differences
    // counted.
    const TestPicture picture = scene();
    const ScreenReference &reference = referenceOf(picture.p, Proportions::stretch);
    DitherWork &work = makingPhase(workspace()).dither[0];
    static SearchState fresh;
    for (unsigned set = 0; set < kColourSets; set++)
        for (float weight : kSearchLightnessWeights)
            for (float fidelity : {0.0f, kSearchFidelity[0], kSearchFidelity[1]}) {
                SCOPED_TRACE(testing::Message() << "set " << set << ", lightness weight " << weight << ", fidelity "
                                                << fidelity);
                std::vector<uint8_t> screen(kScreenBytes);
                ditherScreen(reference, set, DitherMethod::ordered, work, screen.data());
                AreaCodes start, found, again;
                std::memcpy(start, work.codes, sizeof start);
                startSearch(work.search, reference, work.matching, start);
                searchAtWeight(work.search, weight, found, fidelity);
                startSearch(fresh, reference, work.matching, found);
                float largest = 0, worst = 0;
                for (uint32_t v = 0; v < kScreenHeight; v++)
                    for (uint32_t u = 0; u < kScreenWidth; u++)
                        for (int c = 0; c < 3; c++) {
                            largest = std::max(largest, std::fabs(fresh.gathered[v][u][c]));
                            worst = std::max(worst,
                                             std::fabs(work.search.gathered[v][u][c] - fresh.gathered[v][u][c]));
                        }
                EXPECT_LT(worst, 1e-4f * largest);
                uint32_t changes = 0, moved = 0;
                for (uint32_t v = 0; v < kScreenHeight; v++)
                    for (uint32_t u = 0; u < kScreenWidth; u++)
                        changes += start[v][u] != found[v][u];
                // Searching on from there moves a pixel that had changes left
                // only where a capped one nearby moved first: a few of them.
                searchAtWeight(fresh, weight, again, fidelity);
                for (uint32_t v = 0; v < kScreenHeight; v++)
                    for (uint32_t u = 0; u < kScreenWidth; u++)
                        moved += found[v][u] != again[v][u] && work.search.changes[v][u] < kMaxChanges;
                EXPECT_GT(changes, 500u) << "the search changed the ordered pattern";
                EXPECT_LE(moved, changes / 5) << moved << " of " << changes;
            }
}

TEST(PictureModes, ChosenSearchKeepsItsRegionsClean)
{
    // Each set's search mixes what lies between its colours from colours
    // far from it: pale ice blue in set 1 (buff with magenta and green
    // specks), a grey-blue sky in set 0 (blue and yellow with green and red
    // specks). The screen written when the search is chosen counts each
    // pixel's own difference too: the region stays cleaner, at a cost in
    // the blurred colour difference of at most a half again (by eye the
    // cleaner screens won).
    struct Case {
        unsigned set;
        unsigned specks[2]; // the colours far from the region the plain search specks it with
        uint32_t top;       // the region's top-left colour, going darker down and right
    };
    const Case cases[] = {{1, {1, 2}, 0xCDE4F2}, {0, {0, 3}, 0x788CB4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set);
        const uint32_t top = c.top;
        const TestPicture region(256, 192, [top](uint32_t x, uint32_t y) {
            const uint32_t t = (x + y / 4) / 8; // a gentle slope over the picture
            const uint32_t r = (top >> 16) - t, g = ((top >> 8) & 0xFF) - t, b = (top & 0xFF) - t / 2;
            return r << 16 | g << 8 | b;
        });
        const ScreenReference &reference = referenceOf(region.p, Proportions::stretch);
        PictureOptions only{};
        only.colourSets[c.set] = true;
        only.methods[unsigned(DitherMethod::search)] = true;
        std::vector<uint8_t> chosen(kScreenBytes), plain(kScreenBytes);
        const PictureChoice choice = chooseBestPicture(workspace(), only, true, chosen.data());
        DitherWork &work = makingPhase(workspace()).dither[c.set];
        prepareSetMatching(reference, c.set, work.matching, ColourMetric::ciede2000);
        matchScreen(reference, work, DitherMethod::search, choice.lightnessWeight, plain.data());
        const auto specks = [&c](const std::vector<uint8_t> &screen) {
            unsigned count = 0;
            for (uint32_t v = 0; v < kScreenHeight; v++)
                for (uint32_t u = 0; u < kScreenWidth; u++)
                    for (unsigned speck : c.specks)
                        count += screenPixel(screen.data(), u, v) == speck ? 1 : 0;
            return count;
        };
        const unsigned area = kScreenWidth * kScreenHeight;
        EXPECT_GT(specks(plain), area / 50) << "the plain search specks the region";
        EXPECT_LT(specks(chosen) * 4, specks(plain));
        seeReference(reference, workspace().seen, makingPhase(workspace()).across);
        EXPECT_LT(likenessOf(chosen.data(), c.set).colourDifference,
                  1.6f * likenessOf(plain.data(), c.set).colourDifference);
    }
}

TEST(PictureModes, BestPictureKeepsToWhatItIsAllowed)
{
    const TestPicture picture = scene();
    const ScreenReference &reference = referenceOf(picture.p, Proportions::stretch);
    for (unsigned set = 0; set < kColourSets; set++)
        for (DitherMethod method : kMethods) {
            SCOPED_TRACE(testing::Message() << "set " << set << ", " << ditherMethodName(method));
            PictureOptions only{};
            only.colourSets[set] = true;
            only.methods[unsigned(method)] = true;
            std::vector<uint8_t> screen(kScreenBytes);
            const PictureChoice choice = chooseBestPicture(workspace(), only, false, screen.data());
            EXPECT_EQ(choice.colourSet, set);
            EXPECT_EQ(choice.method, method);
            if (method != DitherMethod::search) { // the search's weight is chosen, its start is the same
                std::vector<uint8_t> direct(kScreenBytes);
                ditherScreen(reference, set, method, makingPhase(workspace()).dither[0], direct.data());
                EXPECT_EQ(screen, direct);
            }
        }

    // Both sets, the methods without the search: the rule worked out here
    // from each screen's measures picks the same one.
    PictureOptions three{};
    three.colourSets[0] = three.colourSets[1] = true;
    for (DitherMethod method : {DitherMethod::none, DitherMethod::ordered, DitherMethod::diffuse})
        three.methods[unsigned(method)] = true;
    std::vector<uint8_t> chosen(kScreenBytes);
    const PictureChoice choice = chooseBestPicture(workspace(), three, false, chosen.data());
    seeReference(reference, workspace().seen, makingPhase(workspace()).across);
    struct Tried {
        unsigned set;
        DitherMethod method;
        Likeness likeness;
    };
    std::vector<Tried> tried;
    float lowest = INFINITY;
    for (unsigned set = 0; set < kColourSets; set++)
        for (DitherMethod method : {DitherMethod::none, DitherMethod::ordered, DitherMethod::diffuse}) {
            std::vector<uint8_t> screen(kScreenBytes);
            ditherScreen(reference, set, method, makingPhase(workspace()).dither[0], screen.data());
            tried.push_back({set, method, likenessOf(screen.data(), set)});
            lowest = std::min(lowest, tried.back().likeness.colourDifference);
        }
    const Tried *best = nullptr;
    for (const Tried &t : tried) {
        auto score = [](const Likeness &l) { return l.colourDifference - kStructureWorth * l.structure; };
        if (t.likeness.colourDifference <= (1 + kColourTolerance) * lowest &&
            (best == nullptr || score(t.likeness) < score(best->likeness)))
            best = &t;
    }
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(choice.colourSet, best->set);
    EXPECT_EQ(choice.method, best->method);
    EXPECT_NEAR(choice.likeness.colourDifference, best->likeness.colourDifference, 1e-4);
    EXPECT_NEAR(choice.likeness.structure, best->likeness.structure, 1e-5);
}

TEST(PictureModes, ChoicesLeftOpenByTheOptions)
{
    // -c fixes the set and -d the method; without -d, -p tries no
    // dithering and the search; the text blocks only when neither is
    // given, and with -t alone.
    const struct {
        PictureRequest request;
        bool sets[kColourSets];
        bool methods[kDitherMethods]; // none, ordered, diffuse, search
        bool textBlocks;
    } cases[] = {
        {{false, 0, false, DitherMethod::none, true, false}, {true, true}, {true, false, false, true}, true},
        {{true, 1, false, DitherMethod::none, true, false}, {false, true}, {true, false, false, true}, false},
        {{false, 0, true, DitherMethod::diffuse, true, false}, {true, true}, {false, false, true, false}, false},
        {{true, 0, true, DitherMethod::ordered, true, false}, {true, false}, {false, true, false, false}, false},
        {{false, 0, false, DitherMethod::none, true, true}, {false, false}, {false, false, false, false}, true},
        {{false, 0, false, DitherMethod::none, false, true}, {false, false}, {false, false, false, false}, true},
    };
    for (const auto &c : cases) {
        const PictureOptions allowed = allowedChoices(c.request);
        for (unsigned set = 0; set < kColourSets; set++)
            EXPECT_EQ(allowed.colourSets[set], c.sets[set]) << "set " << set;
        for (unsigned m = 0; m < kDitherMethods; m++)
            EXPECT_EQ(allowed.methods[m], c.methods[m]) << ditherMethodName(DitherMethod(m));
        EXPECT_EQ(allowed.textBlocks, c.textBlocks);
    }
}

// The text screen's cells of a picture, by the whole of -t.
std::vector<uint8_t> textCellsOf(const Picture &picture, Proportions proportions = Proportions::stretch)
{
    PictureWorkspace &work = workspace();
    const ScreenReference &reference = referenceOf(picture, proportions);
    std::vector<uint8_t> cells(kTextBytes);
    matchTextBlocks(reference, makingPhase(work).text, cells.data());
    return cells;
}

uint32_t textColour(unsigned index)
{
    const uint8_t *c = textColourRgb(index);
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

TEST(TextBlocks, FlatPicturesGiveTheirOwnCells)
{
    // Dark pictures are black blocks (written in colour 0); a picture in
    // one of the eight colours lights every block in it.
    struct Case {
        uint32_t colour;
        uint8_t cell;
    };
    std::vector<Case> cases = {{0x000000, 0x80}, {textColour(kTextColours), 0x80}, {0x141414, 0x80}};
    for (unsigned colour = 0; colour < kTextColours; colour++)
        cases.push_back({textColour(colour), uint8_t(0x8F | colour << 4)});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        const TestPicture flat(100, 75, [&](uint32_t, uint32_t) { return c.colour; });
        EXPECT_EQ(textCellsOf(flat.p), std::vector<uint8_t>(kTextBytes, c.cell));
    }
    // Bars around a fitted picture are black.
    const TestPicture tall(50, 200, [&](uint32_t, uint32_t) { return textColour(4); });
    const std::vector<uint8_t> cells = textCellsOf(tall.p, Proportions::fit);
    EXPECT_EQ(cells[0], 0x80);
    EXPECT_EQ(cells[8 * 32 + 15], 0xCF);
}

TEST(TextBlocks, SearchWritesBlockCellsAndComesCloser)
{
    const TestPicture picture = scene();
    PictureWorkspace &work = workspace();
    const ScreenReference &reference = referenceOf(picture.p, Proportions::stretch);
    seeReference(reference, work.seen, makingPhase(work).across);
    startTextBlocks(reference, makingPhase(work).text);
    const std::vector<uint8_t> diffused(makingPhase(work).text.cells, makingPhase(work).text.cells + kTextBytes);
    std::vector<uint8_t> searched(kTextBytes);
    searchTextBlocks(makingPhase(work).text, kTextLightnessWeights[0], searched.data());
    for (uint8_t cell : searched) {
        ASSERT_EQ(cell & 0x80, 0x80) << std::hex << unsigned(cell);
        if ((cell & 0x0F) == 0) { // a dark cell is always written the same way
            ASSERT_EQ(cell, 0x80);
        }
    }
    showTextScreen(diffused.data(), reference.area, measuringPhase(work).planes[0].shown);
    const float before = measureShownDifference(work.seen, 3, measuringPhase(work).planes[0]);
    showTextScreen(searched.data(), reference.area, measuringPhase(work).planes[0].shown);
    const float after = measureShownDifference(work.seen, 3, measuringPhase(work).planes[0]);
    EXPECT_LT(after, before);
    EXPECT_NE(diffused, searched);
}

TEST(TextBlocks, BestPictureTakesTheTextScreenForADarkPicture)
{
    // A night sky: black with a few coloured stars and a dim moon. The
    // graphics screen has no black; the text screen's blocks do.
    const TestPicture night(320, 240, [](uint32_t x, uint32_t y) {
        if ((x * 7 + y * 13) % 97 == 0)
            return 0xF0F0A0u;
        const int dx = int(x) - 240, dy = int(y) - 60;
        return dx * dx + dy * dy < 900 ? 0x807860u : 0x050508u;
    });
    const TestPicture day = scene();
    PictureOptions all{};
    all.colourSets[0] = all.colourSets[1] = true;
    all.methods[unsigned(DitherMethod::none)] = all.methods[unsigned(DitherMethod::search)] = true;
    all.textBlocks = true;
    for (const TestPicture *picture : {&night, &day}) {
        referenceOf(picture->p, Proportions::stretch);
        std::vector<uint8_t> screen(kScreenBytes);
        const PictureChoice choice = chooseBestPicture(workspace(), all, true, screen.data());
        EXPECT_EQ(choice.textBlocks, picture == &night);
        const Trials &tried = workspace().trials;
        unsigned texts = 0;
        for (unsigned i = 0; i < tried.count; i++)
            texts += tried.candidates[i].choice.textBlocks ? 1 : 0;
        EXPECT_EQ(texts, kTextWeights);
        EXPECT_EQ(tried.count, 2 * (1 + kSearchWeights) + kTextWeights);
    }
}

TEST(PictureModes, TrialsMeasureAsEachScreenAlone)
{
    // The screens are made and measured on several threads: every measure
    // must be the one a screen gets when measured alone, and the structure
    // taken exactly where the colour difference lies within the tolerance
    // of the lowest one before it.
    const TestPicture picture = scene();
    const ScreenReference &reference = referenceOf(picture.p, Proportions::stretch);
    PictureOptions all{};
    all.colourSets[0] = all.colourSets[1] = true;
    all.methods[unsigned(DitherMethod::none)] = all.methods[unsigned(DitherMethod::search)] = true;
    all.textBlocks = true;
    std::vector<uint8_t> screen(kScreenBytes);
    chooseBestPicture(workspace(), all, true, screen.data());
    PictureWorkspace &work = workspace();
    const Trials &tried = work.trials;
    float lowest = INFINITY;
    unsigned measured = 0;
    for (unsigned i = 0; i < tried.count; i++) {
        const Candidate &c = tried.candidates[i];
        SCOPED_TRACE(testing::Message() << "candidate " << i);
        float difference;
        if (c.choice.textBlocks) {
            showTextScreen(c.screen, reference.area, measuringPhase(work).planes[0].shown);
            difference = measureShownDifference(work.seen, kUnitsDown, measuringPhase(work).planes[0]);
        } else {
            difference = measureColourDifference(reference, work.seen, c.screen, c.choice.colourSet, measuringPhase(work).planes[0]);
        }
        EXPECT_EQ(c.choice.likeness.colourDifference, difference);
        lowest = std::min(lowest, difference);
        EXPECT_EQ(c.measured, difference <= (1 + kColourTolerance) * lowest);
        if (!c.measured)
            continue;
        measured++;
        EXPECT_EQ(c.choice.likeness.ciede2000, measureCiede2000(work.seen, measuringPhase(work).planes[0]));
        EXPECT_EQ(c.choice.likeness.structure, measureStructure(work.seen, measuringPhase(work).planes[0]));
        if (c.choice.textBlocks)
            showTextScreen(c.screen, reference.area, measuringPhase(work).planes[0].shown);
        else
            showGraphicsScreen(reference, c.screen, c.choice.colourSet, measuringPhase(work).planes[0].shown);
        Likeness distances[kDistances];
        measureAtDistances(work.distant, measuringPhase(work).planes[0], distances, &c.choice.likeness);
        ASSERT_TRUE(c.choice.distant);
        for (unsigned k = 0; k < kDistances; k++) {
            EXPECT_EQ(c.choice.distances[k].colourDifference, distances[k].colourDifference) << "distance " << k;
            EXPECT_EQ(c.choice.distances[k].structure, distances[k].structure) << "distance " << k;
            EXPECT_EQ(c.choice.distances[k].ciede2000, distances[k].ciede2000) << "distance " << k;
        }
    }
    EXPECT_GE(measured, 2u);
}

TEST(PictureModes, LikenessOfTheReferenceItself)
{
    // A screen painted in the set's own colours, compared with a picture of
    // exactly that screen: no colour difference, full structure.
    auto code = [](uint32_t u, uint32_t v) { return (u * 7 + v * 3) / 5 % 4; };
    TestPicture preview(256, 192, [&](uint32_t x, uint32_t y) { return measuredColour(1, code(x / 2, y / 3)); });
    const ScreenReference &reference = referenceOf(preview.p, Proportions::stretch);
    seeReference(reference, workspace().seen, makingPhase(workspace()).across);
    std::vector<uint8_t> screen(kScreenBytes);
    for (uint32_t v = 0; v < kScreenHeight; v++)
        for (uint32_t u = 0; u < kScreenWidth; u++)
            setScreenPixel(screen.data(), u, v, code(u, v));
    const Likeness same = likenessOf(screen.data(), 1);
    EXPECT_NEAR(same.colourDifference, 0, 1e-3);
    EXPECT_NEAR(same.structure, 1, 1e-4);
    const Likeness otherSet = likenessOf(screen.data(), 0);
    EXPECT_GT(otherSet.colourDifference, 20);
    EXPECT_LT(otherSet.structure, same.structure);
}

TEST(Perceptual, LabOfKnownColours)
{
    const struct {
        uint8_t r, g, b;
        float l, a, bb;
    } cases[] = {
        {255, 255, 255, 100.0f, 0.0f, 0.0f},
        {0, 0, 0, 0.0f, 0.0f, 0.0f},
        {255, 0, 0, 53.24f, 80.09f, 67.20f},
        {0, 0, 255, 32.30f, 79.19f, -107.86f},
        {128, 128, 128, 53.59f, 0.0f, 0.0f},
    };
    for (const auto &c : cases) {
        const float linear[3] = {linearFromSrgb(c.r), linearFromSrgb(c.g), linearFromSrgb(c.b)};
        float lab[3], line[3][1];
        labFromLinear(linear, lab);
        labFromLinearLines(&linear[0], &linear[1], &linear[2], line[0], line[1], line[2], 1, fastestVectorBody());
        EXPECT_NEAR(lab[0], c.l, 0.02) << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b);
        EXPECT_NEAR(lab[1], c.a, 0.05);
        EXPECT_NEAR(lab[2], c.bb, 0.05);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(line[k][0], lab[k], 1e-3) << "the line form agrees";
    }
}

// The AVX2 bodies against the plain ones, bit for bit, on lines and planes
// of every length the loops split up (whole vectors, blocks of 32 and the
// ends), values about Lab's knee and runs of equal rows.
TEST(Perceptual, VectorBodiesGiveThePlainBodiesBits)
{
    if (!takesBody(fastestVectorBody(), VectorBody::avx2))
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t n : {1u, 7u, 8u, 9u, 33u, 64u, 100u, 256u}) {
        float in[3][256], plain[3][256], wide[3][256];
        for (uint32_t i = 0; i < n; i++)
            for (int c = 0; c < 3; c++)
                in[c][i] = i % 4 == 0 ? 0.0088f + 0.00002f * unit(random) : unit(random);
        labFromLinearLines(in[0], in[1], in[2], plain[0], plain[1], plain[2], n, VectorBody::plain);
        labFromLinearLines(in[0], in[1], in[2], wide[0], wide[1], wide[2], n, VectorBody::avx2);
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(std::memcmp(plain[c], wide[c], n * sizeof(float)), 0) << "Lab, " << n << " colours";
    }
    auto planes = std::make_unique<ViewPlane[]>(4);
    ViewPlane &in = planes[0], &plain = planes[1], &wide = planes[2], &across = planes[3];
    const struct {
        uint32_t width, height, rowsAlike;
    } sizes[] = {{256, 192, 1}, {256, 192, 3}, {37, 5, 1}, {1, 1, 1}, {200, 31, 3}, {64, 190, 1}};
    for (const auto &size : sizes) {
        for (uint32_t y = 0; y < size.height; y++)
            for (uint32_t x = 0; x < size.width; x++)
                in[y][x] = y % 7 == 3 ? in[y - 1][x] : unit(random); // and some rows alike
        const auto same = [&](const char *what) {
            for (uint32_t y = 0; y < size.height; y++)
                ASSERT_EQ(std::memcmp(plain[y], wide[y], size.width * sizeof(float)), 0)
                    << what << ", " << size.width << " x " << size.height << ", row " << y;
        };
        blurPlane(in, plain, across, size.width, size.height, size.rowsAlike, VectorBody::plain);
        blurPlane(in, wide, across, size.width, size.height, size.rowsAlike, VectorBody::avx2);
        same("blurPlane");
        for (float sigma : kDistanceSigmas) {
            BlurKernel kernel;
            makeBlurKernel(sigma, kernel);
            blurPlaneBy(kernel, in, plain, size.width, size.height, across, size.rowsAlike, VectorBody::plain);
            blurPlaneBy(kernel, in, wide, size.width, size.height, across, size.rowsAlike, VectorBody::avx2);
            same("blurPlaneBy");
        }
    }
}

// CIEDE2000 of two Lab colours, as its definition has it (Sharma, Wu and
// Dalal's formulation), in double.
double ciede2000(const float first[3], const float second[3])
{
    const double pi = 3.14159265358979323846, degree = pi / 180;
    const double l1 = first[0], a1 = first[1], b1 = first[2], l2 = second[0], a2 = second[1], b2 = second[2];
    const double meanC = 0.5 * (std::hypot(a1, b1) + std::hypot(a2, b2));
    const double g = 0.5 * (1 - std::sqrt(std::pow(meanC, 7) / (std::pow(meanC, 7) + std::pow(25.0, 7))));
    const double a1p = (1 + g) * a1, a2p = (1 + g) * a2;
    const double c1 = std::hypot(a1p, b1), c2 = std::hypot(a2p, b2);
    auto hue = [degree](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = std::atan2(b, a) / degree;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(b1, a1p), h2 = hue(b2, a2p);
    double dh = 0;
    if (c1 * c2 != 0)
        dh = std::fabs(h2 - h1) <= 180 ? h2 - h1 : (h2 - h1 > 180 ? h2 - h1 - 360 : h2 - h1 + 360);
    const double dL = l2 - l1, dC = c2 - c1, dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2 * degree);
    const double meanL = 0.5 * (l1 + l2), meanCp = 0.5 * (c1 + c2);
    double meanH = h1 + h2;
    if (c1 * c2 != 0)
        meanH = std::fabs(h1 - h2) <= 180 ? 0.5 * (h1 + h2) : (h1 + h2 < 360 ? 0.5 * (h1 + h2 + 360) : 0.5 * (h1 + h2 - 360));
    const double t = 1 - 0.17 * std::cos((meanH - 30) * degree) + 0.24 * std::cos(2 * meanH * degree) +
                     0.32 * std::cos((3 * meanH + 6) * degree) - 0.20 * std::cos((4 * meanH - 63) * degree);
    const double turn = 30 * std::exp(-std::pow((meanH - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(meanCp, 7) / (std::pow(meanCp, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(meanL - 50, 2) / std::sqrt(20 + std::pow(meanL - 50, 2));
    const double sc = 1 + 0.045 * meanCp, sh = 1 + 0.015 * meanCp * t;
    const double rt = -std::sin(2 * turn * degree) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

TEST(Perceptual, Ciede2000MetricAndEstimateFollowCiede2000)
{
    // The formula of the tests, on pairs of its authors' table.
    const struct {
        float first[3], second[3];
        double difference;
    } pairs[] = {{{50, 2.6772f, -79.7751f}, {50, 0, -82.7485f}, 2.0425},
                 {{50, -1.3802f, -84.2814f}, {50, 0, -82.7485f}, 1.0000},
                 {{50, 2.5f, 0}, {73, 25, -18}, 27.1492},
                 {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644},
                 {{22.7233f, 20.0904f, -46.694f}, {23.0331f, 14.973f, -42.5619f}, 2.0373}};
    for (const auto &pair : pairs)
        EXPECT_NEAR(ciede2000(pair.first, pair.second), pair.difference, 1e-4);

    // The metric: d^T M d against the square of CIEDE2000 of two close
    // colours, dull and saturated, light and dark, blue among them (where
    // the rotation term counts).
    const float colours[][3] = {{0.2f, 0.35f, 0.1f}, {0.5f, 0.5f, 0.5f}, {0.05f, 0.02f, 0.6f}, {0.8f, 0.05f, 0.02f},
                                {0.01f, 0.012f, 0.008f}, {0.3f, 0.7f, 0.05f}};
    const float steps[][3] = {{0.002f, -0.001f, 0.0015f}, {-0.001f, 0.002f, 0.0f}, {0.0f, 0.0f, 0.002f}};
    for (const auto &base : colours)
        for (const auto &step : steps) {
            const float scale = 0.5f * (base[0] + base[1] + base[2]) / 3; // steps in proportion to the colour
            const float d[3] = {step[0] * scale, step[1] * scale, step[2] * scale};
            const float moved[3] = {base[0] + d[0], base[1] + d[1], base[2] + d[2]};
            float a[3], b[3], lightness[kMetricEntries], chroma[kMetricEntries];
            labFromLinear(base, a);
            labFromLinear(moved, b);
            ciede2000MetricParts(base, lightness, chroma);
            const double expected = ciede2000(a, b);
            EXPECT_NEAR(std::sqrt(metricNorm(lightness, d) + metricNorm(chroma, d)), expected, 0.03 * expected)
                << base[0] << " " << base[1] << " " << base[2];
        }

    // The estimate of the measures, on a flat picture against a flat screen
    // of each code: within 15% of CIEDE2000 of the two colours where
    // they lie near enough for the hue terms that the estimate takes from
    // the picture alone.
    PictureWorkspace &work = workspace();
    for (const uint32_t colour : {0x808080u, 0x2050C0u, 0xC04020u, 0x30D000u, 0x101010u})
        for (unsigned set = 0; set < kColourSets; set++)
            for (unsigned code = 0; code < 4; code++) {
                const TestPicture flat(128, 64, [&](uint32_t, uint32_t) { return colour; });
                referenceOf(flat.p, Proportions::stretch);
                seeReference(work.reference, work.seen, makingPhase(work).across);
                std::vector<uint8_t> screen(kScreenBytes, uint8_t(code * 0x55));
                measureColourDifference(work.reference, work.seen, screen.data(), set, measuringPhase(work).planes[0]);
                float picture[3], shown[3];
                const float linear[3] = {linearFromSrgb(uint8_t(colour >> 16)), linearFromSrgb(uint8_t(colour >> 8)),
                                         linearFromSrgb(uint8_t(colour))};
                const float screenLinear[3] = {linearFromSrgb(VzMeasuredColours[set][code][0]),
                                               linearFromSrgb(VzMeasuredColours[set][code][1]),
                                               linearFromSrgb(VzMeasuredColours[set][code][2])};
                labFromLinear(linear, picture);
                labFromLinear(screenLinear, shown);
                const double expected = ciede2000(picture, shown);
                if (expected > 30)
                    continue;
                EXPECT_NEAR(measureCiede2000(work.seen, measuringPhase(work).planes[0]), expected, 0.15 * expected + 0.1)
                    << std::hex << colour << " against set " << set << " code " << code;
            }
}

TEST(Perceptual, MetricMeasuresSmallDifferencesAsLab)
{
    // d^T M d against the Lab difference of two close colours.
    const float base[3] = {0.2f, 0.35f, 0.1f};
    const float step[3] = {0.002f, -0.001f, 0.0015f};
    const float moved[3] = {base[0] + step[0], base[1] + step[1], base[2] + step[2]};
    float a[3], b[3], metric[kMetricEntries], lightness[kMetricEntries], chroma[kMetricEntries];
    labFromLinear(base, a);
    labFromLinear(moved, b);
    labMetric(base, metric);
    EXPECT_NEAR(metricNorm(metric, step), labDistanceSquared(a, b), 0.02 * labDistanceSquared(a, b));
    labMetricParts(base, lightness, chroma);
    EXPECT_NEAR(metricNorm(lightness, step), (a[0] - b[0]) * (a[0] - b[0]), 0.03 * labDistanceSquared(a, b));
    for (uint32_t k = 0; k < kMetricEntries; k++)
        EXPECT_NEAR(lightness[k] + chroma[k], metric[k], 1e-3 * std::fabs(metric[k]) + 1e-3);
}

} // namespace

namespace {

// L* of the mean colour that screen shows in each of eight bands across.
std::vector<double> bandLightness(const uint8_t *screen, unsigned set)
{
    std::vector<double> bands;
    for (uint32_t band = 0; band < 8; band++) {
        double mean[3] = {};
        for (uint32_t v = 0; v < kScreenHeight; v++)
            for (uint32_t u = band * kScreenWidth / 8; u < (band + 1) * kScreenWidth / 8; u++)
                for (int c = 0; c < 3; c++)
                    mean[c] += linearFromSrgb(VzMeasuredColours[set][screenPixel(screen, u, v)][c]);
        float linear[3], lab[3];
        for (int c = 0; c < 3; c++)
            linear[c] = float(mean[c] / (kScreenHeight * kScreenWidth / 8));
        labFromLinear(linear, lab);
        bands.push_back(lab[0]);
    }
    return bands;
}

} // namespace

TEST(PictureModes, ARampKeepsItsLightnessOrder)
{
    // Black to white, left to right: no band of the screen darker than the
    // one before it, and at least three of the set's colours. Set 0's none
    // (toned, four colours) rises by 2 L* on two of the seven steps; its
    // ordered pattern and diffusion (through the dark knee, whose shadows
    // without it all land on one mid-tone) on five, the search (as it is, as
    // the eye preferred it, its pixels' own differences counted) on five.
    // Set 1 is not toned, and only its diffusion goes through its knee
    // (set_matching.h): that rises on five, its none is held to the order.
    struct Case {
        unsigned set;
        DitherMethod method;
        unsigned rises;
    };
    const Case cases[] = {{0, DitherMethod::none, 2},    {0, DitherMethod::ordered, 5}, {0, DitherMethod::diffuse, 5},
                          {0, DitherMethod::search, 5},  {1, DitherMethod::none, 2},
                          {1, DitherMethod::diffuse, 5}};
    const TestPicture ramp(256, 192, [](uint32_t x, uint32_t) { return x * 0x010101u; });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << ", " << ditherMethodName(c.method));
        const ScreenReference &reference = referenceOf(ramp.p, Proportions::stretch);
        std::vector<uint8_t> screen(kScreenBytes);
        PictureWorkspace &work = workspace();
        if (c.method == DitherMethod::search) {
            const PictureRequest request = {true, c.set, true, c.method, false, false};
            makeRequestedScreen(work, request, screen.data());
        } else {
            ditherScreen(reference, c.set, c.method, makingPhase(work).dither[0], screen.data(), kSearchLightnessWeights[0],
                         &work.toned);
        }
        bool used[4] = {};
        for (uint32_t v = 0; v < kScreenHeight; v++)
            for (uint32_t u = 0; u < kScreenWidth; u++)
                used[screenPixel(screen.data(), u, v)] = true;
        EXPECT_GE(std::count(used, used + 4, true), 3);
        const std::vector<double> bands = bandLightness(screen.data(), c.set);
        unsigned rises = 0;
        for (size_t b = 1; b < bands.size(); b++) {
            EXPECT_GE(bands[b], bands[b - 1] - 0.05) << "band " << b;
            rises += bands[b] >= bands[b - 1] + 2 ? 1 : 0;
        }
        EXPECT_GE(rises, c.rises);
    }
}

TEST(PictureModes, ASmallSaturatedRegionKeepsItsColour)
{
    // A patch of a set's colour, a twentieth of the width, on mid grey:
    // every method shows it mostly in that colour.
    struct Case {
        unsigned set, code;
    };
    const Case cases[] = {{0, 0}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}};
    for (const Case &c : cases) {
        const uint32_t colour = measuredColour(c.set, c.code);
        const TestPicture patch(320, 240, [colour](uint32_t x, uint32_t y) {
            return x >= 150 && x < 166 && y >= 108 && y < 132 ? colour : 0x808080u;
        });
        for (DitherMethod method : kMethods) {
            SCOPED_TRACE(testing::Message() << "set " << c.set << ", code " << c.code << ", "
                                            << ditherMethodName(method));
            const std::vector<uint8_t> screen = tonedScreenOf(patch.p, c.set, method);
            unsigned inside = 0, kept = 0;
            for (uint32_t v = 30; v < 34; v++)
                for (uint32_t u = 61; u < 66; u++, inside++)
                    kept += screenPixel(screen.data(), u, v) == c.code ? 1 : 0;
            EXPECT_GE(2 * kept, inside);
        }
    }
}

namespace {

// The mean of the reference's targets: luminance, and the spread of it and
// the largest difference between a pixel's channels.
struct TargetMeans {
    double luminance, spread, chroma;
};

TargetMeans meansOf(const ScreenReference &r)
{
    double sum = 0, squares = 0, chroma = 0;
    const double n = double(r.area.width) * r.area.height;
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            const float *t = r.target[v][u];
            const double y = 0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2];
            sum += y;
            squares += y * y;
            chroma = std::max(chroma, double(std::max({t[0], t[1], t[2]}) - std::min({t[0], t[1], t[2]})));
        }
    return {sum / n, std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n))), chroma};
}

} // namespace

TEST(PictureControls, EachControlMovesTheReferenceItsWay)
{
    const TestPicture picture = scene();
    static RowStream rows;
    rows.vectors = fastestVectorBody();
    PictureWorkspace &work = workspace();
    makeScreenReference(picture.p, Proportions::stretch, work.reference, makingPhase(work).across, rows);
    const TargetMeans plain = meansOf(work.reference);
    auto with = [&](const PictureControls &controls) {
        const ControlTable table = makeControlTable(controls);
        makeScreenReference(rows.view, work.reference, makingPhase(work).across, &table);
        return meansOf(work.reference);
    };
    // Neutral: the same reference, bit for bit.
    const ScreenReference before = work.reference;
    with(kNeutralControls);
    EXPECT_EQ(std::memcmp(&before.target, &work.reference.target, sizeof before.target), 0);
    EXPECT_GT(with({1, 1, 25, 1}).luminance, plain.luminance + 0.05);
    EXPECT_LT(with({1, 1, -25, 1}).luminance, plain.luminance - 0.05);
    EXPECT_GT(with({2, 1, 0, 1}).luminance, plain.luminance + 0.05);
    EXPECT_LT(with({0.5f, 1, 0, 1}).luminance, plain.luminance - 0.05);
    EXPECT_GT(with({1, 1.6f, 0, 1}).spread, plain.spread * 1.2);
    EXPECT_LT(with({1, 0.5f, 0, 1}).spread, plain.spread * 0.8);
    EXPECT_LT(with({1, 1, 0, 0}).chroma, 0.02);
    EXPECT_GT(plain.chroma, 0.5);
    // The boxes are left as they were: the same stream serves again.
    with(kNeutralControls);
    EXPECT_EQ(std::memcmp(&before.target, &work.reference.target, sizeof before.target), 0);
}

TEST(PictureModes, PositionsPlaceFitAndCrop)
{
    // A portrait red in its top quarter, blue below; a wide picture red in
    // its left quarter. Cropped at the top the portrait keeps the red.
    auto portrait = [](uint32_t, uint32_t y) { return y < 225 ? 0xFF0000u : 0x0000FFu; };
    auto wide = [](uint32_t x, uint32_t) { return x < 300 ? 0xFF0000u : 0x0000FFu; };
    const struct {
        bool tall;
        Proportions proportions;
        Position position;
        ScreenArea area;
        double redShare; // of the area's targets
    } cases[] = {
        {true, Proportions::crop, Position::top, {0, 0, 128, 64}, 1.0},
        {true, Proportions::crop, Position::middle, {0, 0, 128, 64}, 0.0},
        {true, Proportions::crop, Position::bottom, {0, 0, 128, 64}, 0.0},
        {true, Proportions::crop, Position::left, {0, 0, 128, 64}, 0.0}, // no columns to choose: the middle
        {false, Proportions::crop, Position::left, {0, 0, 128, 64}, 300.0 / 533},
        {false, Proportions::crop, Position::right, {0, 0, 128, 64}, 0.0},
        {true, Proportions::fit, Position::left, {0, 0, 32, 64}, 0.25},
        {true, Proportions::fit, Position::right, {96, 0, 32, 64}, 0.25},
        {true, Proportions::fit, Position::top, {48, 0, 32, 64}, 0.25},
        {false, Proportions::fit, Position::top, {0, 0, 128, 28}, 0.25},
        {false, Proportions::fit, Position::bottom, {0, 36, 128, 28}, 0.25},
    };
    const TestPicture tall(300, 900, portrait), broad(1200, 400, wide);
    static RowStream rows;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tall ? "portrait" : "wide") << ", proportions " << int(c.proportions)
                                        << ", position " << int(c.position));
        const Picture &p = c.tall ? tall.p : broad.p;
        rows = RowStream{};
        rows.wantView = true;
        rows.proportions = c.proportions;
        rows.position = c.position;
        rows.vectors = fastestVectorBody();
        startRowStream(rows, p.width, p.height);
        addPicture(rows, p);
        ScreenReference &r = workspace().reference;
        makeScreenReference(rows.view, r, makingPhase(workspace()).across);
        EXPECT_EQ(r.area.left, c.area.left);
        EXPECT_EQ(r.area.top, c.area.top);
        EXPECT_EQ(r.area.width, c.area.width);
        EXPECT_EQ(r.area.height, c.area.height);
        double red = 0;
        for (uint32_t v = 0; v < r.area.height; v++)
            for (uint32_t u = 0; u < r.area.width; u++)
                red += r.target[v][u][0];
        EXPECT_NEAR(red / (double(r.area.width) * r.area.height), std::min(1.0, c.redShare), 0.03);
    }
}

TEST(TextBlocks, FitsBarsAreBlack)
{
    const TestPicture picture(400, 100, [](uint32_t x, uint32_t y) { return (x + y) % 256 * 0x010101u | 0x808080u; });
    const std::vector<uint8_t> cells = textCellsOf(picture.p, Proportions::fit);
    const ScreenArea area = screenAreaFor(picture.p, Proportions::fit);
    ASSERT_GT(area.top, 4u);
    for (uint32_t by = 0; by < kBlocksDown; by++) {
        if (2 * by + 2 > area.top && 2 * by < area.top + area.height)
            continue; // a block row the picture reaches
        for (uint32_t bx = 0; bx < kBlocksAcross; bx++)
            ASSERT_EQ(textBlockColour(cells.data(), bx, by), kTextColours) << bx << ", " << by;
    }
}

TEST(CandidateSheet, HoldsEveryCandidateShownAndLabelled)
{
    const TestPicture picture = scene();
    referenceOf(picture.p, Proportions::stretch);
    PictureOptions all{};
    all.colourSets[0] = all.colourSets[1] = true;
    for (bool &allowed : all.methods)
        allowed = true;
    all.textBlocks = true;
    std::vector<uint8_t> screen(kScreenBytes);
    const PictureChoice choice = chooseBestPicture(workspace(), all, true, screen.data());
    const Trials &trials = workspace().trials;
    ASSERT_EQ(trials.count, kMaxCandidates);
    const unsigned chosen = chosenCandidate(trials, choice);
    ASSERT_LT(chosen, trials.count);
    EXPECT_EQ(std::memcmp(trials.candidates[chosen].screen, screen.data(), kScreenBytes), 0);
    CandidateSheet sheet;
    makeCandidateSheet(trials, chosen, sheet);
    const unsigned rows = (trials.count + kSheetColumns - 1) / kSheetColumns;
    EXPECT_EQ(sheet.width, kSheetMargin + kSheetColumns * (kCellWidth + kSheetMargin));
    EXPECT_EQ(sheet.height, kSheetMargin + rows * (kCellHeight + kSheetMargin));
    ASSERT_EQ(sheet.rgb.size(), size_t{3} * sheet.width * sheet.height);
    unsigned chosenMarks = 0;
    for (unsigned i = 0; i < trials.count; i++) {
        const Candidate &c = trials.candidates[i];
        SCOPED_TRACE(testing::Message() << "candidate " << i);
        // The screen at 4:3, pixel for pixel as the VZ shows it.
        const uint32_t left = sheetCellLeft(i), top = sheetCellTop(i);
        for (uint32_t y = 0; y < kShownHeight; y++)
            for (uint32_t x = 0; x < kShownWidth; x++) {
                const uint8_t *rgb = c.choice.textBlocks
                                         ? textColourRgb(textBlockColour(c.screen, x / 4, y / 6))
                                         : VzMeasuredColours[c.choice.colourSet][screenPixel(c.screen, x / 2, y / 3)];
                ASSERT_EQ(std::memcmp(&sheet.rgb[3 * (size_t{top + y} * sheet.width + left + x)], rgb, 3), 0)
                    << x << ", " << y;
            }
        // The label names the screen and its measures, in characters the
        // font has, and is drawn.
        char line[kLabelLines][kLabelChars];
        for (unsigned l = 0; l < kLabelLines; l++) {
            candidateLabel(c, i == chosen, l, line[l]);
            for (const char *p = line[l]; *p != 0; p++)
                EXPECT_NE(glyphRows(*p), nullptr) << "'" << *p << "' in " << line[l];
        }
        char screenName[kLabelChars];
        if (c.choice.textBlocks)
            std::snprintf(screenName, sizeof screenName, "TEXT BLOCKS %g", double(c.choice.lightnessWeight));
        else if (c.choice.method == DitherMethod::search)
            std::snprintf(screenName, sizeof screenName, "SET %u SEARCH %g", c.choice.colourSet,
                          double(c.choice.lightnessWeight));
        else
            std::snprintf(screenName, sizeof screenName, "SET %u %s", c.choice.colourSet,
                          c.choice.method == DitherMethod::none      ? "NONE"
                          : c.choice.method == DitherMethod::ordered ? "ORDERED"
                                                                     : "DIFFUSE");
        EXPECT_EQ(std::strncmp(line[0], screenName, std::strlen(screenName)), 0) << line[0];
        chosenMarks += std::strstr(line[0], "CHOSEN") != nullptr;
        char difference[16];
        std::snprintf(difference, sizeof difference, "DIFF %.2f", double(c.choice.likeness.colourDifference));
        EXPECT_EQ(std::strncmp(line[1], difference, std::strlen(difference)), 0) << line[1];
        EXPECT_EQ(std::strstr(line[1], "STRUCTURE") != nullptr, c.measured) << line[1];
        uint32_t ink = 0;
        for (uint32_t y = top + kShownHeight; y < top + kCellHeight; y++)
            for (uint32_t x = left; x < left + kCellWidth; x++)
                ink += sheet.rgb[3 * (size_t{y} * sheet.width + x)] > 0x80;
        EXPECT_GT(ink, 40u * 6) << "the label's ink";
    }
    EXPECT_EQ(chosenMarks, 1u);
}
