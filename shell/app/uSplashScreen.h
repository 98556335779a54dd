// SPDX-License-Identifier: GPL-3.0-or-later
// The window shown while the program starts: the product's name and version,
// and the progress of the start-up.
#pragma once

#include <memory>
#include <string>

class QSplashScreen;

namespace rw {

class TCustomSplashScreen {
public:
  virtual ~TCustomSplashScreen() = default;
  virtual void Show() = 0;
  // A line about the start-up's progress.
  virtual void AddMessage(const std::string &AText) = 0;
  // The main window is up: the splash screen goes away.
  virtual void Close() = 0;
};

class TGUISplashScreen : public TCustomSplashScreen {
public:
  TGUISplashScreen();
  ~TGUISplashScreen() override;

  void Show() override;
  void AddMessage(const std::string &AText) override;
  void Close() override;

  QSplashScreen &Window() const { return *FWindow; }

private:
  std::unique_ptr<QSplashScreen> FWindow;
};

} // namespace rw
