// The colour spaces of the picture modes: sRGB bytes, linear light and
// CIELAB (D65 white). Linear light is where colours mix (dithered pixels
// blend there in the eye); CIELAB is where their differences are judged.
#ifndef RASTIK_PERCEPTION_PERCEPTUAL_H
#define RASTIK_PERCEPTION_PERCEPTUAL_H

#include "base/vector_body.h"

#include <cstdint>

// The linear-light value (0 to 1) of an sRGB component byte.
float linearFromSrgb(uint8_t value);

// CIELAB L*, a*, b* of a linear-light red, green, blue.
void labFromLinear(const float linear[3], float lab[3]);

// The same for n colours given as lines of red, green and blue, into lines
// of L*, a* and b* (which may be the same lines), in a form that compiles to
// vector operations (body: which ones; each gives the same bits).
void labFromLinearLines(const float *red, const float *green, const float *blue, float *lightness, float *a,
                        float *b, uint32_t n, VectorBody body);

// The squared CIELAB difference of two Lab colours. Inline, as it and the
// two metric products below are taken once a unit or trial in the picture
// modes' inner loops.
inline float labDistanceSquared(const float a[3], const float b[3])
{
    const float dl = a[0] - b[0], da = a[1] - b[1], db = a[2] - b[2];
    return dl * dl + da * da + db * db;
}

// The local metric of CIELAB around a linear-light colour: the symmetric
// matrix J^T J of the derivative J of Lab by linear red, green, blue, stored
// as its six entries xx, yy, zz, xy, xz, yz. For a small change d of the
// colour, d^T (J^T J) d is the squared Lab difference it makes.
constexpr uint32_t kMetricEntries = 6;
void labMetric(const float linear[3], float metric[kMetricEntries]);

// The metric in two parts, the squared L* difference's and the squared a*
// and b* differences': with the L* difference counted w times, the metric is
// w x lightness + chroma.
void labMetricParts(const float linear[3], float lightness[kMetricEntries], float chroma[kMetricEntries]);

// The same two parts for CIEDE2000's measure of small differences around a
// linear-light colour: the L* difference divided by its SL, and the a*-b*
// part split into chroma and hue, divided by SC and SH (with the rotation
// term that ties them in blues, and a* widened as CIEDE2000 widens it near
// grey). SC and SH grow with chroma, so a chroma difference of a saturated
// colour counts less than the same one of a dull colour, as CIEDE2000 and
// the eye have it.
void ciede2000MetricParts(const float linear[3], float lightness[kMetricEntries], float chroma[kMetricEntries]);

// Which of the two a metric is taken by.
enum class ColourMetric { cielab, ciede2000 };

// metric times d, into out.
inline void metricTimes(const float m[kMetricEntries], const float d[3], float out[3])
{
    out[0] = m[0] * d[0] + m[3] * d[1] + m[4] * d[2];
    out[1] = m[3] * d[0] + m[1] * d[1] + m[5] * d[2];
    out[2] = m[4] * d[0] + m[5] * d[1] + m[2] * d[2];
}

// d^T metric d.
inline float metricNorm(const float m[kMetricEntries], const float d[3])
{
    float md[3];
    metricTimes(m, d, md);
    return d[0] * md[0] + d[1] * md[1] + d[2] * md[2];
}

#endif
