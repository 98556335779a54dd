// SPDX-License-Identifier: GPL-3.0-or-later
// The question before a probe: it starts every program it found below the
// root folder, and the user sees which ones before any of them runs.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace rw {

class TfConfirmProbe : public QDialog {
  Q_OBJECT

public:
  // For a system program folder the question is a warning, and No is the
  // default answer.
  TfConfirmProbe(const std::string &ARoot, const std::vector<std::string> &AEngines,
                 bool ASystemFolder, QWidget *AParent = nullptr);

  QLabel *Question() const { return FQuestion; }
  QPlainTextEdit *List() const { return FList; }
  QPushButton *YesButton() const { return FYes; }
  QPushButton *NoButton() const { return FNo; }

  static QString QuestionText(const std::string &ARoot, size_t ACount, bool ASystemFolder);

private:
  QLabel *FQuestion;
  QPlainTextEdit *FList;
  QPushButton *FYes;
  QPushButton *FNo;
};

// Shows the question modally; true when answered Yes.
bool ConfirmProbe(const std::string &ARoot, const std::vector<std::string> &AEngines,
                  bool ASystemFolder, QWidget *AOwner);

} // namespace rw
