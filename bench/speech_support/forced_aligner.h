#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

typedef struct ps_decoder_s ps_decoder_t;
typedef struct cmd_ln_s cmd_ln_t;

// Word end times of a known transcript: pocketsphinx decodes the audio with a grammar that is
// exactly the transcript's word sequence.
class ForcedAligner {
public:
    ForcedAligner();
    ~ForcedAligner();
    ForcedAligner(const ForcedAligner&) = delete;
    ForcedAligner& operator=(const ForcedAligner&) = delete;

    // For each token (normalized words), its end in seconds from the start of pcm, or none
    // when the dictionary lacks it or the alignment failed.
    QList<std::optional<double>> align(const QByteArray& pcm, const QStringList& tokens);

private:
    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
    int m_grammars = 0;
};
