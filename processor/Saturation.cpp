#include "TovoMirelAudioProcessor.h"

// Placeholder until the saturation curves land.
float TovoMirelAudioProcessor::applySaturation (float x) const
{
    return x;
}
