-- The six tables of the relay's configuration, for SQLite and PostgreSQL.
-- Texts are UTF-8. Integers are held to 32 bits and SQLite's tables are
-- STRICT, so every stored value reads back as what it was written as: a
-- hand-edited value of the wrong kind is refused when written.
-- The words between at-signs are spelt per engine by the program
-- (data/dialect.cpp): AUTO_ID an integer key the database numbers itself,
-- BOOLEAN (0/1 in SQLite), BYTES binary, STRICT SQLite's typed tables.

CREATE TABLE CamManufacturers (
  ManufacturerID INTEGER PRIMARY KEY CHECK (ManufacturerID BETWEEN -2147483648 AND 2147483647),
  ManufacturerName TEXT DEFAULT ''
)@STRICT@;

CREATE TABLE CamModels (
  CamModelID INTEGER PRIMARY KEY CHECK (CamModelID BETWEEN -2147483648 AND 2147483647),
  CamModelName TEXT DEFAULT '',
  ManufacturerID INTEGER DEFAULT 0 CHECK (ManufacturerID BETWEEN -2147483648 AND 2147483647),
  Path TEXT DEFAULT '',
  DefaultPort INTEGER DEFAULT 80 CHECK (DefaultPort BETWEEN -2147483648 AND 2147483647),
  DefaultUserName TEXT DEFAULT '',
  DefaultPassword TEXT DEFAULT '',
  MoveUpCommand TEXT DEFAULT '',
  MoveUpStopCommand TEXT DEFAULT '',
  MoveDownCommand TEXT DEFAULT '',
  MoveDownStopCommand TEXT DEFAULT '',
  MoveLeftCommand TEXT DEFAULT '',
  MoveLeftStopCommand TEXT DEFAULT '',
  MoveRightCommand TEXT DEFAULT '',
  MoveRightStopCommand TEXT DEFAULT '',
  MoveCenterCommand TEXT DEFAULT '',
  MoveXYCommand TEXT DEFAULT '',
  Preset1Command TEXT DEFAULT '',
  Preset2Command TEXT DEFAULT '',
  Preset3Command TEXT DEFAULT '',
  Preset4Command TEXT DEFAULT '',
  Preset5Command TEXT DEFAULT '',
  Preset6Command TEXT DEFAULT '',
  Preset7Command TEXT DEFAULT '',
  Preset8Command TEXT DEFAULT '',
  ZoomInCommand TEXT DEFAULT '',
  ZoomInStopCommand TEXT DEFAULT '',
  ZoomOutCommand TEXT DEFAULT '',
  ZoomOutStopCommand TEXT DEFAULT '',
  EnableOut1Command TEXT DEFAULT '',
  DisableOut1Command TEXT DEFAULT '',
  FocusNearCommand TEXT DEFAULT '',
  FocusFarCommand TEXT DEFAULT '',
  AutoFocusCommand TEXT DEFAULT '',
  IrisMoreCommand TEXT DEFAULT '',
  IrisLessCommand TEXT DEFAULT '',
  AutoIrisCommand TEXT DEFAULT '',
  Photo @BYTES@
)@STRICT@;

CREATE TABLE Cams (
  CameraID @AUTO_ID@ CHECK (CameraID BETWEEN -2147483648 AND 2147483647),
  CameraName TEXT DEFAULT '',
  CameraHost TEXT DEFAULT '',
  CameraPort INTEGER DEFAULT 80 CHECK (CameraPort BETWEEN -2147483648 AND 2147483647),
  CameraPTZPort INTEGER DEFAULT 0 CHECK (CameraPTZPort BETWEEN -2147483648 AND 2147483647),
  CameraPath TEXT DEFAULT '',
  CameraUserName TEXT DEFAULT '',
  CameraPassword TEXT DEFAULT '',
  CameraChannel INTEGER DEFAULT 1 CHECK (CameraChannel BETWEEN -2147483648 AND 2147483647),
  CameraMoveLeftPath TEXT DEFAULT '',
  CameraMoveLeftStopPath TEXT DEFAULT '',
  CameraMoveRightPath TEXT DEFAULT '',
  CameraMoveRightStopPath TEXT DEFAULT '',
  CameraMoveUpPath TEXT DEFAULT '',
  CameraMoveUpStopPath TEXT DEFAULT '',
  CameraMoveDownPath TEXT DEFAULT '',
  CameraMoveDownStopPath TEXT DEFAULT '',
  CameraMoveToPath TEXT DEFAULT '',
  CameraZoomTelePath TEXT DEFAULT '',
  CameraZoomTeleStopPath TEXT DEFAULT '',
  CameraZoomWidePath TEXT DEFAULT '',
  CameraZoomWideStopPath TEXT DEFAULT '',
  CameraGotoPreset1Path TEXT DEFAULT '',
  CameraGotoPreset2Path TEXT DEFAULT '',
  CameraGotoPreset3Path TEXT DEFAULT '',
  CameraGotoPreset4Path TEXT DEFAULT '',
  CameraGotoPreset5Path TEXT DEFAULT '',
  CameraGotoPreset6Path TEXT DEFAULT '',
  CameraGotoPreset7Path TEXT DEFAULT '',
  CameraGotoPreset8Path TEXT DEFAULT ''
)@STRICT@;

CREATE TABLE Channels (
  ChannelID INTEGER PRIMARY KEY CHECK (ChannelID BETWEEN -2147483648 AND 2147483647),
  ChannelName TEXT DEFAULT '',
  ChannelMaxFPS INTEGER DEFAULT 30 CHECK (ChannelMaxFPS BETWEEN -2147483648 AND 2147483647),
  ChannelState @BOOLEAN@ DEFAULT TRUE CHECK (ChannelState IN (FALSE, TRUE))
)@STRICT@;

-- UserPassword holds a crypt(3) hash, never the password itself.
-- UserNameKey is the name folded to lower case (Cyrillic included) by the
-- program; its unique index keeps two users from sharing a name, also when
-- two additions race (the program's own check comes before its insert).
CREATE TABLE Users (
  UserID @AUTO_ID@ CHECK (UserID BETWEEN -2147483648 AND 2147483647),
  UserName TEXT DEFAULT '',
  UserPassword TEXT DEFAULT '',
  UserLevel INTEGER DEFAULT 1 CHECK (UserLevel BETWEEN -2147483648 AND 2147483647),
  UserNameKey TEXT
)@STRICT@;
CREATE UNIQUE INDEX UsersByNameKey ON Users(UserNameKey);

CREATE TABLE Settings (
  ServerPort INTEGER DEFAULT 8080 CHECK (ServerPort BETWEEN -2147483648 AND 2147483647),
  MJPEGPath TEXT DEFAULT '/mjpeg',
  JPEGPath TEXT DEFAULT '/jpeg'
)@STRICT@;
