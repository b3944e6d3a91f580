// The layout of a music database of schema version 16, as the upgrade tests and the upgrade
// benchmark build it: the tables and indices of that version, its initial rows and "schemaversion".
#pragma once

namespace velora::test {

// Tables come before those that refer to them, and the rows come last. The inserts into config
// name no columns, so they depend on the order name, value. "Default" becomes station 1, the first
// number AUTOINCREMENT gives. Unlike the version 23 layout below, this one keeps file names in
// item_filenames instead of items, holds icons in items, and has a station in the keys of
// item_folders and item_attributes. Nothing is created conditionally, so the script needs an empty
// database. Keep the layout frozen: an upgrade must find the tables as they were, not as they are
// now.
inline constexpr const char* kMusicDBVersion16SQLite = R"sql(CREATE TABLE config (
  name VARCHAR PRIMARY KEY,
  value VARCHAR
);
CREATE TABLE stations (
  idx INTEGER PRIMARY KEY AUTOINCREMENT,
  name VARCHAR NOT NULL
);
CREATE TABLE folders (
  idx INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INT DEFAULT NULL,
  station INT DEFAULT NULL,
  name VARCHAR DEFAULT NULL,
  description TEXT
);
CREATE TABLE folder_config (
  folder INT REFERENCES folders,
  station INT NOT NULL REFERENCES stations,
  name VARCHAR NOT NULL,
  value VARCHAR
);
CREATE TABLE storages (
  idx INTEGER PRIMARY KEY AUTOINCREMENT,
  name VARCHAR,
  description VARCHAR,
  defaultLocation VARCHAR,
  importfolder VARCHAR
);
CREATE TABLE items (
  idx INTEGER PRIMARY KEY AUTOINCREMENT,
  externalid VARCHAR,
  title VARCHAR,
  artists VARCHAR,
  type VARCHAR,
  duration REAL,
  totalduration REAL DEFAULT NULL,
  fadeduration REAL,
  amplification REAL,
  pitch REAL,
  tempo REAL,
  comment TEXT,
  endtype VARCHAR,
  color VARCHAR,
  iconfilename VARCHAR,
  icondata TEXT,
  xmltype VARCHAR,
  xmldata TEXT,
  created TIMESTAMP
);
CREATE TABLE item_filenames (
  item INT NOT NULL REFERENCES items PRIMARY KEY,
  storage INT REFERENCES storages,
  filename VARCHAR
);
CREATE TABLE item_artists (
  item INT NOT NULL REFERENCES items,
  artist VARCHAR NOT NULL,
  PRIMARY KEY (item, artist)
);
CREATE TABLE item_folders (
  item INT NOT NULL REFERENCES items,
  folder INT NOT NULL REFERENCES folders,
  station INT NOT NULL DEFAULT 0,
  PRIMARY KEY (item, folder, station)
);
CREATE TABLE item_attributes (
  item INT NOT NULL REFERENCES items,
  station INT NOT NULL DEFAULT 0,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (item, station, name)
);
CREATE TABLE item_cuemarkers (
  item INT NOT NULL REFERENCES items,
  type VARCHAR NOT NULL,
  value REAL NOT NULL,
  PRIMARY KEY (item, type)
);
CREATE TABLE item_cuedata (
  item INT NOT NULL REFERENCES items,
  class VARCHAR NOT NULL,
  xmldata TEXT NOT NULL
);
CREATE TABLE item_containercontent (
  item INT NOT NULL REFERENCES items,
  pos INT NOT NULL,
  subitem INT REFERENCES items,
  xmldata TEXT DEFAULT NULL,
  PRIMARY KEY (item, pos)
);
CREATE TABLE playlist (
  station INT NOT NULL REFERENCES stations,
  slot DATETIME,
  pos INT,
  item INT REFERENCES items,
  duration REAL DEFAULT NULL,
  xmldata TEXT DEFAULT NULL,
  xmltype VARCHAR DEFAULT NULL,
  PRIMARY KEY (station, slot, pos)
);
CREATE TABLE playlist_attributes (
  station INT NOT NULL REFERENCES stations,
  slot TIMESTAMP NOT NULL,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (station, slot, name)
);
CREATE TABLE templates (
  idx INTEGER PRIMARY KEY AUTOINCREMENT,
  name VARCHAR,
  description VARCHAR
);
CREATE TABLE templateitems (
  template INT NOT NULL REFERENCES templates,
  pos INT NOT NULL,
  folder VARCHAR,
  itemtype VARCHAR,
  PRIMARY KEY (template, pos)
);
CREATE TABLE templateitem_attributes (
  template INT NOT NULL,
  pos INT NOT NULL,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (template, pos, name),
  FOREIGN KEY (template, pos) REFERENCES templateitems
);
CREATE TABLE template_assignment (
  station INT NOT NULL REFERENCES stations,
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES templates,
  PRIMARY KEY (station, weekday, hour)
);
CREATE TABLE playlistlog (
  starttime TIMESTAMP NOT NULL,
  station INT REFERENCES stations,
  item INT NOT NULL REFERENCES items,
  uniqueid VARCHAR,
  duration FLOAT,
  info VARCHAR
);
CREATE TABLE artists (
  idx INTEGER PRIMARY KEY AUTOINCREMENT,
  name VARCHAR
);
CREATE TABLE sequences (
  name VARCHAR PRIMARY KEY,
  value INT
);
CREATE INDEX items_externalid ON items(externalid);
CREATE INDEX items_artist ON items(artists);
CREATE INDEX items_title ON items(title);
CREATE INDEX item_attributes_itemname ON item_attributes(item, name);
CREATE INDEX playlist_stationitemslot ON playlist(station, item, slot);
CREATE INDEX playlistlog_item ON playlistlog(item);
INSERT INTO stations (name) VALUES('Default');
INSERT INTO config VALUES('dbid', '{6F9619FF-8B86-D011-B42D-00C04FC964FF}');
INSERT INTO config VALUES('schemaversion', '16');
)sql";

// The same tables, indices and rows as in the SQLite script, so a change to one belongs in the
// other. Two things differ: the numbered keys are SERIAL, and playlist.slot is a TIMESTAMP,
// because PostgreSQL has no DATETIME type. A SERIAL key draws its number from a sequence that an
// insert with an explicit idx does not advance; test data that sets idx itself can therefore
// collide with a later insert that leaves it out. The table names carry no schema, so the tables
// land in the first schema of the connection's search path, which has to be set beforehand.
inline constexpr const char* kMusicDBVersion16PG = R"sql(CREATE TABLE config (
  name VARCHAR PRIMARY KEY,
  value VARCHAR
);
CREATE TABLE stations (
  idx SERIAL PRIMARY KEY,
  name VARCHAR NOT NULL
);
CREATE TABLE folders (
  idx SERIAL PRIMARY KEY,
  parent INT DEFAULT NULL,
  station INT DEFAULT NULL,
  name VARCHAR DEFAULT NULL,
  description TEXT
);
CREATE TABLE folder_config (
  folder INT REFERENCES folders,
  station INT NOT NULL REFERENCES stations,
  name VARCHAR NOT NULL,
  value VARCHAR
);
CREATE TABLE storages (
  idx SERIAL PRIMARY KEY,
  name VARCHAR,
  description VARCHAR,
  defaultLocation VARCHAR,
  importfolder VARCHAR
);
CREATE TABLE items (
  idx SERIAL PRIMARY KEY,
  externalid VARCHAR,
  title VARCHAR,
  artists VARCHAR,
  type VARCHAR,
  duration REAL,
  totalduration REAL DEFAULT NULL,
  fadeduration REAL,
  amplification REAL,
  pitch REAL,
  tempo REAL,
  comment TEXT,
  endtype VARCHAR,
  color VARCHAR,
  iconfilename VARCHAR,
  icondata TEXT,
  xmltype VARCHAR,
  xmldata TEXT,
  created TIMESTAMP
);
CREATE TABLE item_filenames (
  item INT NOT NULL REFERENCES items PRIMARY KEY,
  storage INT REFERENCES storages,
  filename VARCHAR
);
CREATE TABLE item_artists (
  item INT NOT NULL REFERENCES items,
  artist VARCHAR NOT NULL,
  PRIMARY KEY (item, artist)
);
CREATE TABLE item_folders (
  item INT NOT NULL REFERENCES items,
  folder INT NOT NULL REFERENCES folders,
  station INT NOT NULL DEFAULT 0,
  PRIMARY KEY (item, folder, station)
);
CREATE TABLE item_attributes (
  item INT NOT NULL REFERENCES items,
  station INT NOT NULL DEFAULT 0,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (item, station, name)
);
CREATE TABLE item_cuemarkers (
  item INT NOT NULL REFERENCES items,
  type VARCHAR NOT NULL,
  value REAL NOT NULL,
  PRIMARY KEY (item, type)
);
CREATE TABLE item_cuedata (
  item INT NOT NULL REFERENCES items,
  class VARCHAR NOT NULL,
  xmldata TEXT NOT NULL
);
CREATE TABLE item_containercontent (
  item INT NOT NULL REFERENCES items,
  pos INT NOT NULL,
  subitem INT REFERENCES items,
  xmldata TEXT DEFAULT NULL,
  PRIMARY KEY (item, pos)
);
CREATE TABLE playlist (
  station INT NOT NULL REFERENCES stations,
  slot TIMESTAMP,
  pos INT,
  item INT REFERENCES items,
  duration REAL DEFAULT NULL,
  xmldata TEXT DEFAULT NULL,
  xmltype VARCHAR DEFAULT NULL,
  PRIMARY KEY (station, slot, pos)
);
CREATE TABLE playlist_attributes (
  station INT NOT NULL REFERENCES stations,
  slot TIMESTAMP NOT NULL,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (station, slot, name)
);
CREATE TABLE templates (
  idx SERIAL PRIMARY KEY,
  name VARCHAR,
  description VARCHAR
);
CREATE TABLE templateitems (
  template INT NOT NULL REFERENCES templates,
  pos INT NOT NULL,
  folder VARCHAR,
  itemtype VARCHAR,
  PRIMARY KEY (template, pos)
);
CREATE TABLE templateitem_attributes (
  template INT NOT NULL,
  pos INT NOT NULL,
  name VARCHAR NOT NULL,
  value VARCHAR,
  PRIMARY KEY (template, pos, name),
  FOREIGN KEY (template, pos) REFERENCES templateitems
);
CREATE TABLE template_assignment (
  station INT NOT NULL REFERENCES stations,
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES templates,
  PRIMARY KEY (station, weekday, hour)
);
CREATE TABLE playlistlog (
  starttime TIMESTAMP NOT NULL,
  station INT REFERENCES stations,
  item INT NOT NULL REFERENCES items,
  uniqueid VARCHAR,
  duration FLOAT,
  info VARCHAR
);
CREATE TABLE artists (
  idx SERIAL PRIMARY KEY,
  name VARCHAR
);
CREATE TABLE sequences (
  name VARCHAR PRIMARY KEY,
  value INT
);
CREATE INDEX items_externalid ON items(externalid);
CREATE INDEX items_artist ON items(artists);
CREATE INDEX items_title ON items(title);
CREATE INDEX item_attributes_itemname ON item_attributes(item, name);
CREATE INDEX playlist_stationitemslot ON playlist(station, item, slot);
CREATE INDEX playlistlog_item ON playlistlog(item);
INSERT INTO stations (name) VALUES('Default');
INSERT INTO config VALUES('dbid', '{6F9619FF-8B86-D011-B42D-00C04FC964FF}');
INSERT INTO config VALUES('schemaversion', '16');
)sql";

// MySQL at version 23, the oldest it upgrades from (the indices come with the upgrade).
inline constexpr const char* kMusicDBVersion23MySQL = R"sql(CREATE TABLE config (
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
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES templates(idx),
  PRIMARY KEY (station, subplaylist, weekday, hour)
);

CREATE TABLE musictemplate_assignment (
  station INT NOT NULL REFERENCES stations(idx),
  subplaylist INT NOT NULL DEFAULT 0,
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES musictemplates(idx),
  PRIMARY KEY (station, subplaylist, weekday, hour)
);

CREATE TABLE transitiontemplate_assignment (
  station INT NOT NULL REFERENCES stations(idx),
  subplaylist INT NOT NULL DEFAULT 0,
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES transitiontemplates(idx),
  PRIMARY KEY (station, subplaylist, weekday, hour)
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
INSERT INTO stations (name) VALUES('Default');
INSERT INTO config VALUES('dbid', '{6F9619FF-8B86-D011-B42D-00C04FC964FF}');
INSERT INTO config VALUES('schemaversion', '23');
)sql";

}  // namespace velora::test
