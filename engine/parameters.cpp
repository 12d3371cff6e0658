#include "engine/parameters.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/shared_value.h"
#include "engine/shared_with_counters.h"

ParametersRecord& Parameters = SharedWithCounters<ParametersRecord>();

namespace {

constexpr PCSZ PROFILE_APPLICATION = "Tarvo";
constexpr PCSZ PROFILE_KEY = "Parameters";

} // namespace

float Clamp(float low, float high, float value) {
    if (value < low) return low;
    if (high < value) return high;
    return value;
}

ULONG ClampSetting(ULONG low, ULONG high, ULONG value) {
    return static_cast<ULONG>(
        Clamp(static_cast<float>(low), static_cast<float>(high), static_cast<float>(value)));
}

// Runs before the engine's threads exist, so the record is written plainly.
void RestoreParameters(HINI profile) {
    // A stored value longer than the record yields its leading 20 bytes (the profile copies no
    // more than the buffer holds): a value written by a later, longer record still starts with
    // these fields.
    ULONG length = sizeof(Parameters);
    if (!PrfQueryProfileData(profile, PROFILE_APPLICATION, PROFILE_KEY, &Parameters, &length)) {
        ReportError(CONTEXT_RESTORE_PARAMETERS, ERR_BADRETURN);
        Parameters.Period = DEFAULT_PERIOD;
        Parameters.MaxCount = DEFAULT_MAXCOUNT;
        Parameters.Flags = DEFAULT_FLAGS;
        Parameters.BufferSize = DEFAULT_BUFFERSIZE;
        Parameters.AverageOver = DEFAULT_AVERAGEOVER;
    }
    if (Parameters.Period == 0 || Parameters.MaxCount == 0 || Parameters.BufferSize == 0 ||
        Parameters.BufferSize > 4095) {
        ReportError(CONTEXT_RESTORE_PARAMETERS, ERR_INVALIDPARAM);
        Parameters.Period = DEFAULT_PERIOD;
        Parameters.MaxCount = DEFAULT_MAXCOUNT;
        Parameters.BufferSize = DEFAULT_BUFFERSIZE;
    }
    Parameters.Period = ClampSetting(PERIOD_MIN, PERIOD_MAX, Parameters.Period);
    Parameters.BufferSize = ClampSetting(BUFFERSIZE_MIN, BUFFERSIZE_MAX, Parameters.BufferSize);
    Parameters.AverageOver = ClampSetting(AVERAGEOVER_MIN, AVERAGEOVER_MAX, Parameters.AverageOver);
}

void SaveParameters(HINI profile) {
    // The engine's threads may be changing fields meanwhile: take each one whole.
    ParametersRecord snapshot;
    snapshot.MaxCount = LoadShared(Parameters.MaxCount);
    snapshot.BufferSize = LoadShared(Parameters.BufferSize);
    snapshot.Period = LoadShared(Parameters.Period);
    snapshot.AverageOver = LoadShared(Parameters.AverageOver);
    snapshot.Flags = LoadShared(Parameters.Flags);
    if (!PrfWriteProfileData(profile, PROFILE_APPLICATION, PROFILE_KEY, &snapshot, sizeof(snapshot)))
        ReportError(CONTEXT_SAVE_PARAMETERS, ERR_BADRETURN);
}
