// Paginor Capture. The sounds of the shots.
#include "app/Sounds.h"

#include <QDir>
#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <array>
#include <cmath>
#include <numbers>

#include "capture/CaptureSession.h"

namespace sounds {

namespace {

constexpr int kRate = 22050;  // samples a second

struct Note {
  double hertz;
  int milliseconds;
};

// Saved: one short high note, light enough for every pair of a long book. Trouble: two lower
// notes falling, long enough to be heard across a room.
std::vector<Note> NotesOf(Cue cue) {
  if (cue == Cue::kSaved) return {{1320.0, 70}};
  return {{660.0, 180}, {440.0, 260}};
}

void Append16(QByteArray& out, quint16 value) {
  const quint16 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), 2);
}

void Append32(QByteArray& out, quint32 value) {
  const quint32 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), 4);
}

}  // namespace

QByteArray Wave(Cue cue) {
  QByteArray samples;
  for (const Note& note : NotesOf(cue)) {
    const int count = kRate * note.milliseconds / 1000;
    const int fade = kRate / 200;  // 5 ms in and out, so the note starts and ends without a click
    for (int i = 0; i < count; ++i) {
      const double envelope = std::min({1.0, double(i) / fade, double(count - 1 - i) / fade});
      const double value =
          0.45 * envelope * std::sin(2.0 * std::numbers::pi * note.hertz * i / kRate);
      Append16(samples, static_cast<quint16>(static_cast<qint16>(std::lround(value * 32767))));
    }
  }
  QByteArray wave;
  wave.append("RIFF");
  Append32(wave, 36 + quint32(samples.size()));
  wave.append("WAVEfmt ");
  Append32(wave, 16);         // the format chunk's size
  Append16(wave, 1);          // PCM
  Append16(wave, 1);          // mono
  Append32(wave, kRate);      // samples a second
  Append32(wave, kRate * 2);  // bytes a second
  Append16(wave, 2);          // bytes a sample
  Append16(wave, 16);         // bits a sample
  wave.append("data");
  Append32(wave, quint32(samples.size()));
  wave.append(samples);
  return wave;
}

// The cues as the audio system plays them: each written once into a folder of the run's own and
// loaded by a sound effect, which plays on the audio system's threads.
class Sounds::Speaker {
 public:
  Speaker() {
    for (const Cue cue : {Cue::kSaved, Cue::kTrouble}) {
      auto& effect = m_effects[Index(cue)];
      effect = std::make_unique<QSoundEffect>();
      if (!m_folder.isValid()) continue;
      const QString path = m_folder.filePath(cue == Cue::kSaved ? QStringLiteral("saved.wav")
                                                                : QStringLiteral("trouble.wav"));
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write(Wave(cue)) < 0) continue;
      file.close();
      effect->setSource(QUrl::fromLocalFile(path));
    }
  }

  // A cue still playing starts again from its beginning.
  void Play(Cue cue) { m_effects[Index(cue)]->play(); }

 private:
  static std::size_t Index(Cue cue) { return cue == Cue::kSaved ? 0 : 1; }

  QTemporaryDir m_folder;
  std::array<std::unique_ptr<QSoundEffect>, 2> m_effects;
};

Sounds::Sounds(capture::CaptureSession& session, QObject* parent) : QObject(parent) {
  using capture::CaptureSession;
  // A shot starts with its first camera fired and ends when it settles; its failure may be told
  // after it settled (the pages pending), so what it had is forgotten only when the next starts.
  connect(&session, &CaptureSession::fired, this, [this] {
    if (m_inShot) return;
    m_inShot = true;
    m_counted = 0;
    m_troubled = false;
  });
  // A test shot's picture counts for nothing: only a page is a saved pair's.
  connect(&session, &CaptureSession::pageCounted, this,
          [this, &session](shot::Side, const QString& fileName) {
            const shot::Plan* plan = session.Shot().plan();
            if (!plan) return;
            for (const shot::Exposure& e : plan->exposures) {
              if (e.fileName == fileName && e.pageShot) {
                ++m_counted;
                return;
              }
            }
          });
  connect(&session, &CaptureSession::exposureFailed, this, &Sounds::Trouble);
  connect(&session, &CaptureSession::message, this, &Sounds::Trouble);
  connect(&session, &CaptureSession::settled, this, [this] {
    if (m_inShot && m_counted > 0 && !m_troubled) Play(Cue::kSaved);
    m_inShot = false;
  });
  // A finding that comes while its shot runs is that shot's trouble (no saved cue follows it);
  // one that comes later is heard on its own.
  connect(&session, &CaptureSession::pageChecked, this,
          [this](const capture::PageFindings& findings) {
            if (findings.names.isEmpty()) return;
            if (m_inShot) {
              Trouble();
            } else {
              Play(Cue::kTrouble);
            }
          });
}

Sounds::~Sounds() = default;

void Sounds::SetEnabled(bool enabled) {
  m_enabled = enabled;
  if (m_enabled && !m_player && !m_speaker) m_speaker = std::make_unique<Speaker>();
}

void Sounds::Trouble() {
  if (m_troubled) return;
  m_troubled = true;
  Play(Cue::kTrouble);
}

void Sounds::Play(Cue cue) {
  if (!m_enabled) return;
  if (m_player) {
    m_player(cue);
    return;
  }
  if (!m_speaker) m_speaker = std::make_unique<Speaker>();
  m_speaker->Play(cue);
}

}  // namespace sounds
