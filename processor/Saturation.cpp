/*
 * Evaluates the echo saturation curve for one sample, normalised only while saturation is on.
 */
#include "TovoMirelAudioProcessor.h"

#include "SaturationCurves.h"

float TovoMirelAudioProcessor::applySaturation (float x) const
{
    const auto y = SaturationCurves::curve (x, saturationOn, saturationType, driveGain);
    return saturationOn ? y / saturationNorm : y;
}
