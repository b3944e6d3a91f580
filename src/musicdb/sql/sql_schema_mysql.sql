CREATE TABLE config (
  name VARCHAR(250) PRIMARY KEY,
  value TEXT
);

CREATE TABLE stations (
  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(250) NOT NULL
);

CREATE TABLE station_config (
  station INT NOT NULL REFERENCES stations(idx),
  name VARCHAR(250) NOT NULL,
  value TEXT,
  PRIMARY KEY (station, name)
);

CREATE TABLE folders (
  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  parent INT DEFAULT NULL,
  name VARCHAR(1024) DEFAULT NULL,
  description TEXT
);

CREATE TABLE folder_config (
  folder INT NOT NULL REFERENCES folders(idx),
  station INT REFERENCES stations(idx),
  name VARCHAR(250) NOT NULL,
  value TEXT,
  PRIMARY KEY (folder, station, name)
);

CREATE TABLE storages (
  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(1024),
  description VARCHAR(1024),
  defaultLocation VARCHAR(2048),
  importfolder VARCHAR(2048)
);

CREATE TABLE items (
  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  externalid VARCHAR(1024),
  title VARCHAR(1024),
  artist VARCHAR(1024),
  type VARCHAR(1024),
  duration REAL,
  totalduration REAL DEFAULT NULL,
  fadeduration REAL,
  amplification REAL,
  pitch REAL,
  tempo REAL,
  comment TEXT,
  endtype VARCHAR(1024),
  color CHAR(7),
  storage INT REFERENCES storages(idx),
  filename VARCHAR(4096),
  level_peak REAL,
  level_truepeak REAL,
  level_loudness REAL,
  options VARCHAR(1024),
  xmltype VARCHAR(256),
  xmldata TEXT,
  created DATETIME,
  updated DATETIME
);

CREATE TABLE item_folders (
  item INT NOT NULL REFERENCES items(idx),
  folder INT NOT NULL REFERENCES folders(idx),
  PRIMARY KEY (item, folder)
);

CREATE TABLE item_attributes (
  item INT NOT NULL REFERENCES items(idx),
  name VARCHAR(250) NOT NULL,
  value VARCHAR(4096),
  PRIMARY KEY (item, name)
);

CREATE TABLE item_cuemarkers (
  item INT NOT NULL REFERENCES items(idx),
  type VARCHAR(250) NOT NULL,
  value REAL NOT NULL,
  PRIMARY KEY (item, type)
);

CREATE TABLE item_cuedata (
  item INT NOT NULL REFERENCES items(idx),
  class VARCHAR(250) NOT NULL,
  xmldata TEXT NOT NULL
);

CREATE TABLE item_containercontent (
  item INT NOT NULL REFERENCES items(idx),
  pos INT NOT NULL,
  subitem INT REFERENCES items(idx),
  xmldata TEXT DEFAULT NULL,
  PRIMARY KEY (item, pos)
);

CREATE TABLE item_icons (
  item INT PRIMARY KEY REFERENCES items(idx),
  filename VARCHAR(2048),
  data TEXT
);

CREATE TABLE item_restrictions (
  item INT NOT NULL REFERENCES items(idx),
  station INT NOT NULL REFERENCES stations(idx),
  hours CHAR(168),
  not_before DATETIME,
  not_after DATETIME,
  PRIMARY KEY (item, station)
);

CREATE TABLE item_campaigns (
  item INT REFERENCES items(idx),
  campaign INT NOT NULL,
  description VARCHAR(2048),
  pos VARCHAR(32),
  priority INT NOT NULL DEFAULT 0,
  reminder INT REFERENCES items(idx),
  not_before DATETIME,
  not_after DATETIME,
  enabled INT NOT NULL DEFAULT 1,
  PRIMARY KEY (item, campaign)
);

CREATE TABLE item_campaign_stations (
  item INT NOT NULL,
  campaign INT NOT NULL,
  station INT NOT NULL REFERENCES stations(idx),
  PRIMARY KEY (item, campaign, station),
  FOREIGN KEY (item, campaign) REFERENCES item_campaigns(item, campaign)
);

CREATE TABLE item_campaign_regions (
  item INT NOT NULL,
  campaign INT NOT NULL,
  region INT NOT NULL,
  PRIMARY KEY (item, campaign, region),
  FOREIGN KEY (item, campaign) REFERENCES item_campaigns(item, campaign)
);

CREATE TABLE item_campaign_entries (
  item INT NOT NULL,
  campaign INT NOT NULL,
  weekday INT NOT NULL,
  hour INT NOT NULL,
  block INT NOT NULL,
  PRIMARY KEY (item, campaign, weekday, hour, block),
  FOREIGN KEY (item, campaign) REFERENCES item_campaigns(item, campaign)
);

CREATE TABLE playlist (
  station INT NOT NULL REFERENCES stations(idx),
  subplaylist INT NOT NULL DEFAULT 0,
  slot DATETIME,
  pos INT,
  item INT REFERENCES items(idx),
  duration REAL DEFAULT NULL,
  xmldata TEXT DEFAULT NULL,
  timing VARCHAR(32) DEFAULT NULL,
  fixtime TIME DEFAULT NULL,
  state VARCHAR(32) DEFAULT NULL,
  starttime DATETIME DEFAULT NULL,
  startposition REAL DEFAULT NULL,
  stoptime DATETIME DEFAULT NULL,
  uniqueid VARCHAR(2048) DEFAULT NULL,
  PRIMARY KEY (station, subplaylist, slot, pos)
);

CREATE TABLE playlist_info (
  station INT NOT NULL REFERENCES stations(idx),
  subplaylist INT NOT NULL DEFAULT 0,
  slot DATETIME NOT NULL,
  version INT,
  edit_user VARCHAR(2048),
  edit_computer VARCHAR(2048),
  edit_time DATETIME,
  duration REAL,
  has_underrun INT NOT NULL DEFAULT 0,
  has_error INT NOT NULL DEFAULT 0,
  PRIMARY KEY (station, subplaylist, slot)
);

CREATE TABLE playlist_attributes (
  station INT NOT NULL REFERENCES stations(idx),
  slot DATETIME NOT NULL,
  name VARCHAR(250) NOT NULL,
  value VARCHAR(4096),
  PRIMARY KEY (station, slot, name)
);

CREATE TABLE subplaylists (
  idx INT PRIMARY KEY,
  name VARCHAR(2048),
  groupname VARCHAR(2048),
  target_duration INT NOT NULL DEFAULT 3600
);

CREATE TABLE templates (
  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(2048),
  description VARCHAR(2048),
  xmldata TEXT
);

CREATE TABLE musictemplates (
  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(2048),
  description VARCHAR(2048),
  xmldata TEXT
);

CREATE TABLE transitiontemplates (
  idx INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(2048),
  description VARCHAR(2048),
  xmldata TEXT
);

CREATE TABLE template_assignment (
  station INT NOT NULL REFERENCES stations(idx),
  subplaylist INT NOT NULL DEFAULT 0,
  `condition` VARCHAR(32) NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES templates(idx),
  PRIMARY KEY (station, subplaylist, `condition`, weekday, hour)
);

CREATE TABLE musictemplate_assignment (
  station INT NOT NULL REFERENCES stations(idx),
  subplaylist INT NOT NULL DEFAULT 0,
  `condition` VARCHAR(32) NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES musictemplates(idx),
  PRIMARY KEY (station, subplaylist, `condition`, weekday, hour)
);

CREATE TABLE transitiontemplate_assignment (
  station INT NOT NULL REFERENCES stations(idx),
  subplaylist INT NOT NULL DEFAULT 0,
  `condition` VARCHAR(32) NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES transitiontemplates(idx),
  PRIMARY KEY (station, subplaylist, `condition`, weekday, hour)
);

CREATE TABLE playlistlog (
  starttime DATETIME NOT NULL,
  station INT REFERENCES stations(idx),
  studio VARCHAR(2048),
  item INT NOT NULL references items(idx),
  uniqueid VARCHAR(2048),
  playlist_uniqueid VARCHAR(2048),
  duration FLOAT,
  listeners_start INT,
  listeners_stop INT,
  info VARCHAR(2048)
);
