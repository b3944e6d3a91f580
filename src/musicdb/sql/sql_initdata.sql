INSERT INTO stations (name) VALUES('Default');
