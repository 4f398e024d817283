// init.cpp template: one sensor of 57K2_LC
int VBP[0]=350;
mo.verbp1=0;
#define sensor_tip_define
#define CT57K2_LC
void hw() {
//FZAGFZAG
if (x) fz.tip=T57K2_LC;
// @FZAG@
// fzag verbp=329.6
// плата датчика
// РїР»Р°С‚Р° UTF-8
hw_reg(4);
hw_reg(5);
hw_reg(6);
hw_reg(7);
hw_reg(8);
hw_reg(9);
hw_reg(10);
hw_reg(11);
hw_reg(12);
hw_reg(13);
hw_reg(14);
hw_reg(15);
hw_reg(16);
hw_reg(17);
hw_reg(18);
hw_reg(19);
hw_reg(20);
hw_reg(21);
hw_reg(22);
hw_reg(23);
hw_reg(24);
hw_reg(25);
hw_reg(26);
hw_reg(27);
hw_reg(28);
hw_reg(29);
hw_reg(30);
hw_reg(31);
hw_reg(32);
hw_reg(33);
hw_reg(34);
hw_reg(35);
hw_reg(36);
hw_reg(37);
hw_reg(38);
hw_reg(39);
hw_reg(40);
hw_reg(41);
hw_reg(42);
hw_reg(43);
hw_reg(44);
hw_reg(45);
hw_reg(46);
hw_reg(47);
hw_reg(48);
hw_reg(49);
hw_reg(50);
hw_reg(51);
hw_reg(52);
hw_reg(53);
hw_reg(54);
hw_reg(55);
hw_reg(56);
hw_reg(57);
hw_reg(58);
hw_reg(59);
hw_reg(60);
hw_reg(61);
hw_reg(62);
hw_reg(63);
hw_reg(64);
hw_reg(65);
hw_reg(66);
hw_reg(67);
hw_reg(68);
hw_reg(69);
hw_reg(70);
hw_reg(71);
hw_reg(72);
hw_reg(73);
hw_reg(74);
hw_reg(75);
hw_reg(76);
hw_reg(77);
hw_reg(78);
hw_reg(79);
hw_reg(80);
hw_reg(81);
hw_reg(82);
hw_reg(83);
hw_reg(84);
hw_reg(85);
hw_reg(86);
hw_reg(87);
hw_reg(88);
hw_reg(89);
hw_reg(90);
hw_reg(91);
hw_reg(92);
hw_reg(93);
hw_reg(94);
hw_reg(95);
hw_reg(96);
hw_reg(97);
hw_reg(98);
hw_reg(99);
hw_reg(100);
//fzag end
}
//stp=10
switch(fz.tip){
case T57K2_UN:
		  sm(1, 2, 3, 4);//sm1
case T57K2_LC:
mo.fl_one_mode = 3;//!!
		  sm(10		,2		,3		,1111	,-1		,-1		,-1		,51		,400	,20		,20		,-1		,-1		,-1		,-1   );//sm1
			sox(400  ,20   ,10   ,51   );//sox1
			sn(10000,10000,10000,10000,10000,10000,10000,10000,10000,9852 ,8280 ,6704 ,5128 ,3552 ,1976 ,400  );//sn1
		  sm(20		,2		,3		,3333	,-1		,-1		,-1		,52		,65535	,40		,50		,-1		,-1		,-1		,-1   );//sm2
			sox(65535,40   ,20   ,52   );//sox2
			sn(800  ,804  ,808  ,812  ,816  ,820  ,824  ,828  ,832  ,836  ,840  ,844  ,848  ,852  ,856  ,860  );//sn2
		  sm(20		,2		,3		,3333	,-1		,-1		,-1		,52		,65535	,40		,50		,-1		,-1		,-1		,-1   );//sm3
			sox(65535,40   ,20   ,52   );//sox3
			sn(800  ,804  ,808  ,812  ,816  ,820  ,824  ,828  ,832  ,836  ,840  ,844  ,848  ,852  ,856  ,860  );//sn3
		  sm(30		,2		,3		,4		,-1		,-1		,-1		,53		,1200	,60		,60		,-1		,-1		,-1		,-1   );//sm4
			sox(1200 ,60   ,30   ,53   );//sox4
			sn(1200 ,1204 ,1208 ,1212 ,1216 ,1220 ,1224 ,1228 ,1232 ,1236 ,1240 ,1244 ,1248 ,1252 ,1256 ,1260 );//sn4
		  sm(40		,2		,3		,4		,-1		,-1		,-1		,54		,1600	,80		,45		,-1		,-1		,-1		,-1   );//sm5
			sox(1600 ,80   ,40   ,54   );//sox5
			sn(1600 ,1604 ,1608 ,1612 ,1616 ,1620 ,1624 ,1628 ,1632 ,1636 ,1640 ,1644 ,1648 ,1652 ,1656 ,1660 );//sn5
  mo.glp01=1;
  //stp=20
// end
