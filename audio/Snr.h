#pragma once

#include <cmath>
#include <limits>

// Signal-to-noise ratio in dB from the signal's energy and the error's; infinite when there is
// no error.
inline double SnrDb(double signalEnergy, double errorEnergy) {
    if (errorEnergy == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(signalEnergy / errorEnergy);
}
