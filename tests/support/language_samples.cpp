/*
 * Holds the sample texts, two paragraphs for each language, and joins a sample's paragraphs into
 * one text.
 */
#include "language_samples.h"

#include <QStringList>

QString LanguageSample::text() const {
    // The separator goes only between paragraphs, so two of them give one empty line and no line
    // feed at the end.
    return QStringList(paragraphs).join(u"\n\n");
}

const QList<LanguageSample>& languageSamples() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<LanguageSample> samples{
        {"German",
         {QStringLiteral("„Guten Abend“, sagte die Großmutter. Sie erzählte von Äpfeln, Öl und süßen "
                         "Brötchen, die sie früher über die Brücke zum Markt getragen hatte."),
          QStringLiteral("Ihr Enkel fragte: „Warum?“ Sie lächelte und sagte ‚später‘ zu ihm, weil die "
                         "Geschichte zu lang für einen Abend war.")}},
        {"French",
         {QStringLiteral("L’élève a lu la lettre à sa sœur: “Noël approche, et je suis très ému.” "
                         "Ce garçon français connaît déjà la leçon."),
          QStringLiteral("Où est passé l’été? Nous étions près du lac, où l’œil voyait les bœufs "
                         "et les forêts à côté de l’église.")}},
        {"Spanish",
         {QStringLiteral("¿Dónde está el niño? ¡Qué mañana más fría! La señora Núñez dijo: “El "
                         "año pasado también nevó en España.”"),
          QStringLiteral("Él leyó la canción en voz alta, y después el pequeño pidió más "
                         "información sobre la montaña y el río.")}},
    };
    return samples;
}
